// DestinationKind: the kind words of the index.
#include "destinations/destination_kind.h"

namespace tolm {

// m_case is declared before m_raw and so is initialized first, while `raw` is still intact.
// Swapping the two members would compare a string already moved from. "S3" becomes `other` and
// keeps its text.
DestinationKind::DestinationKind(std::string raw)
    : m_case(raw == "local" ? Case::local : raw == "s3" ? Case::s3 : Case::other), m_raw(std::move(raw))
{
}

std::string_view DestinationKind::symbol() const
{
    return m_case == Case::local ? "externaldrive" : "cloud";
}

const std::vector<DestinationKind> &DestinationKind::addable()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<DestinationKind> kinds{local(), s3()};
    return kinds;
}

} // namespace tolm
