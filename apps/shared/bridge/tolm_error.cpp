// The engine error value: classification of the raw status and its description.
#include "bridge/tolm_error.h"

namespace tolm {

TolmError::TolmError(std::int32_t rawCode, std::string message, std::optional<std::string> reason)
    : m_rawCode(rawCode), m_message(std::move(message)), m_reason(std::move(reason))
{
}

std::optional<TolmError::Code> TolmError::codeFromRaw(std::int32_t raw)
{
    // The range must match the first and last values of Code. 0, negative numbers and 13 give
    // nothing, so a cast never yields a value without a named case.
    if (raw < 1 || raw > 12)
        return std::nullopt;
    return static_cast<Code>(raw);
}

TolmError::Code TolmError::code() const
{
    // Only the returned case falls back. For a raw 40 this gives internal, while rawCode() still
    // gives 40.
    return codeFromRaw(m_rawCode).value_or(Code::internal);
}

std::string TolmError::description() const
{
    // Uses the raw number, not the case, so an unlisted 40 without a reason reads "TolmError(40):
    // M" and stays distinct from a real 12.
    std::string text = "TolmError(" + std::to_string(m_rawCode);
    if (m_reason)
        text += ", " + *m_reason;
    return text + "): " + m_message;
}

} // namespace tolm
