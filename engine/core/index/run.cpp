// The words of run statuses and kinds, as stored in `runs`.
#include "core/index/run.h"

#include <array>

namespace tolm::index {

namespace {

// In the order of RunStatus, whose value is the index. "running" is left out, so
// run_status_from_word gives nullopt for an open run.
constexpr std::array<std::string_view, 4> kStatusWords = {"ok", "partial", "failed", "stopped"};
// In the order of RunKind; a new kind needs its word at the same position.
constexpr std::array<std::string_view, 7> kKindWords = {"backup", "restore", "verify", "purge",
                                                        "delete", "import", "upload"};

}  // namespace

std::string_view word(RunStatus status) { return kStatusWords[static_cast<std::size_t>(status)]; }

std::string_view name(RunStatus status) {
  switch (status) {
    case RunStatus::Ok: return "Ok";
    case RunStatus::Partial: return "Partial";
    case RunStatus::Failed: return "Failed";
    case RunStatus::Stopped: return "Stopped";
  }
  // Reached only by a value outside the enumerators, which then reads as a failure.
  return "Failed";
}

std::string_view word(RunKind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }

std::optional<RunStatus> run_status_from_word(std::string_view text) {
  for (std::size_t i = 0; i < kStatusWords.size(); ++i) {
    if (kStatusWords[i] == text) return static_cast<RunStatus>(i);
  }
  return std::nullopt;
}

// The word must match exactly. An unknown kind is left to the caller as nullopt; no default is
// chosen.
std::optional<RunKind> run_kind_from_word(std::string_view text) {
  for (std::size_t i = 0; i < kKindWords.size(); ++i) {
    if (kKindWords[i] == text) return static_cast<RunKind>(i);
  }
  return std::nullopt;
}

}  // namespace tolm::index
