// The thread of one modal dialog and the watcher that closes it when its context is cancelled.
#include "screen/windows/win_text.hpp"  // windows.h, which the headers below build on

#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/format.hpp"
#include "base/system_text.hpp"
#include "screen/windows/dialogs_parts.hpp"

namespace custodex::windows_dialogs {
namespace {

using namespace std::chrono_literals;

// How often a cancelled context's dialog is asked again to close: a window that was not shown yet
// at the first request, or a message box the dialog opened over itself, closes at the next one.
constexpr auto kClosePoll = 20ms;

// COM for the dialog thread, released when the thread's work ends.
class comApartment {
 public:
  comApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~comApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  comApartment(const comApartment&) = delete;
  comApartment& operator=(const comApartment&) = delete;

  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Asks each visible top-level window of the thread to close, as its close box would. Hidden
// windows (COM's own, input method windows) are left alone: closing them would break the thread.
BOOL CALLBACK closeVisible(HWND window, LPARAM) {
  if (IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// What the dialog thread and its watcher share.
struct modalState {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  DWORD threadId = 0;
  Result<> result;
};

}  // namespace

Error dialogFailure(std::string_view call, long result) {
  const auto code = static_cast<DWORD>(result);
  return errorf("Dialóg sa nepodarilo zobraziť: %s",
                systemErrorText(call, "", windows_sys::systemCause(code), windows_sys::systemText(code)));
}

Result<> runModal(const Context& ctx, const std::function<Result<>()>& show) {
  TRY(ctx.err());
  modalState state;
  std::thread thread;
  try {
    thread = std::thread([&state, &show] {
      {
        std::lock_guard lock(state.mutex);
        state.threadId = GetCurrentThreadId();
      }
      Result<> result;
      {
        const comApartment com;
        result = FAILED(com.result()) ? Result<>(dialogFailure("CoInitializeEx", com.result())) : show();
      }
      std::lock_guard lock(state.mutex);
      state.result = std::move(result);
      state.done = true;
      state.ended.notify_all();
    });
  } catch (const std::system_error& e) {
    return errorf("Dialóg sa nepodarilo zobraziť: %s", e.what());
  }

  {
    std::unique_lock lock(state.mutex);
    while (!state.ended.wait_for(lock, kClosePoll, [&] { return state.done; })) {
      if (ctx.cancelled() && state.threadId != 0) EnumThreadWindows(state.threadId, closeVisible, 0);
    }
  }
  thread.join();
  TRY(ctx.err());
  return std::move(state.result);
}

}  // namespace custodex::windows_dialogs
