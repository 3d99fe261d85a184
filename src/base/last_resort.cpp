/*
 * Turns an escaped exception into one line of text and an exit status. runGuarded catches what
 * leaves body on its own thread, and the terminate handler covers the cases no catch block
 * reaches.
 */
#include "base/last_resort.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace custodex {
namespace {

std::string describe(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "nedostatok pamäte";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "neznáma výnimka";
  }
}

std::string unexpectedLine(std::exception_ptr thrown) { return "Neočakávaná chyba: " + describe(thrown) + "\n"; }

// std::terminate can also run without an active exception, hence the fixed text. _Exit skips
// destructors and exit handlers, so stderr is flushed by hand.
[[noreturn]] void terminateWithOneLine() {
  const std::exception_ptr thrown = std::current_exception();
  const std::string line = thrown ? unexpectedLine(thrown) : "Neočakávaná chyba: program bol ukončený\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(kUnexpectedFailureStatus);
}

}  // namespace

int runGuarded(const std::function<int()>& body, std::ostream& err) {
  // Installed before body runs, so threads started there are covered too.
  std::set_terminate(terminateWithOneLine);
  try {
    return body();
  } catch (...) {
    err << unexpectedLine(std::current_exception());
    err.flush();
    return kUnexpectedFailureStatus;
  }
}

}  // namespace custodex
