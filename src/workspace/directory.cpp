#include "workspace/directory.h"
namespace velnor {
std::string server_error_message(int status) { return "서버 오류입니다 (" + std::to_string(status) + "). 잠시 후 다시 시도하세요."; }
Task<LookupResult> fetch_workspace(AppContext&, std::string) { co_return LookupFailed{kNoConnectionMessage}; }
}  // namespace velnor
