/*
 * Runs one whole check from a script's arguments: a session is opened on the first disc, fed each
 * disc in turn and saved, and its outcome becomes the return value. An error from opening,
 * checking or saving ends the call before the outcome line is printed.
 */
#include "verify/verification_cli.hpp"

#include <filesystem>
#include <ostream>

#include "base/context.hpp"
#include "platform/paths.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verification_session.hpp"

namespace custodex {

Result<> verificationCLI(std::span<const std::string> args, std::ostream& out, sourceKindFunc sourceKind) {
  if (args.size() < 3) return Error("Použitie: --check-archive NOVY_PROTOKOL.json REFERENCIA.json|- DISK [DISK…]");
  const std::filesystem::path protocol = pathFromText(args[0]);
  const std::filesystem::path reference = args[1] == "-" ? std::filesystem::path() : pathFromText(args[1]);
  const std::span<const std::string> discs = args.subspan(2);

  // With "-" the reference path is empty, and the first disc's own manifest, if readable, becomes
  // the yardstick.
  verificationSession run =
      TRY(newVerificationSession(pathFromText(discs.front()), reference, kOriginSelected, std::move(sourceKind)));
  // Nobody can cancel a command-line check.
  const Context ctx;
  for (const std::string& disc : discs) {
    // A disc turned away is no error here: it lands in the attempts and the loop goes on.
    TRY(run.check(ctx, pathFromText(disc)));
    // The protocol only says "read_error"; a disc its reader may not open needs its owner.
    if (!run.accessAdvice.empty()) out << run.accessAdvice << '\n';
  }
  TRY(run.save(protocol));

  const std::string outcome = run.result().Summary.Outcome;
  out << "Kontrola: " << outcome << " · výsledok: " << pathText(protocol.filename()) << '\n';
  if (outcome != kRunVerified) return makeVerificationOutcomeError(outcome);
  return {};
}

}  // namespace custodex
