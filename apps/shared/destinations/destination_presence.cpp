// Looking at a folder destination.
#include "destinations/destination_presence.h"

#include <system_error>

namespace tolm::DestinationPresence {

bool folderIsThere(const std::filesystem::path &folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && std::filesystem::is_regular_file(folder / markerName, error);
}

} // namespace tolm::DestinationPresence
