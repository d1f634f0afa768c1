// LoginItemBundle: names the agent and finds its program beside the
// application's. The agent is the application's login item, a systemd user
// unit named after the agent's identifier; it counts as installed when a
// program whose info file carries that identifier sits in the application's
// program folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolm::LoginItemBundle {

// The agent's identifier: the application's identifier followed by
// ".agent"; "com.dunmarrow.tolm.agent" when the application has none.
std::string identifier(const std::optional<std::string> &appIdentifier);

// The agent's systemd user unit: "<agent identifier>.service".
std::string unitName(const std::string &agentIdentifier);

// True when `programFolder` holds an info file ("<program>.info.json") whose
// "CFBundleIdentifier" is `identifier`, beside its program (a regular,
// executable file). A folder that cannot be listed counts as empty.
bool isInstalled(const std::string &identifier, const std::filesystem::path &programFolder);

} // namespace tolm::LoginItemBundle
