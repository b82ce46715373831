#pragma once
// The workspace directory lookup.
#include <string>
#include <variant>

#include "app/app_context.h"
#include "support/task.h"
#include "workspace/workspace.h"

namespace velnor {

struct LookupFound {
  Workspace workspace;
};
struct LookupNotFound {};
struct LookupFailed {
  std::string message;
};
using LookupResult = std::variant<LookupFound, LookupNotFound, LookupFailed>;

inline constexpr const char* kNoConnectionMessage = "서버에 연결하지 못했습니다. 인터넷 연결을 확인하세요.";
inline constexpr const char* kUnreadableAnswerMessage = "서버 응답을 읽지 못했습니다.";
// "서버 오류입니다 ({}). 잠시 후 다시 시도하세요." with the status code.
std::string server_error_message(int status);

// Looks `code` up at the build's directory endpoint with a 10 s limit.
Task<LookupResult> fetch_workspace(AppContext& ctx, std::string code);

// The same lookup against a given directory resource.
Task<LookupResult> fetch_workspace_at(platform::HttpClient& http, std::string endpoint,
                                      std::string code);

}  // namespace velnor
