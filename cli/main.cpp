// tavimo-cli: converts voice messages from the command line.
//
//   tavimo-cli decode IN OUT           one file; the format follows OUT's extension
//   tavimo-cli decode IN... [-o DIR]   files and folders, on every core
//   tavimo-cli encode IN... [-o OUT]   recordings (WAV, FLAC, MP3) to voice files
//   tavimo-cli info FILE... [--json]   what the files hold
//   tavimo-cli                         the bundled sample to out/sample.wav
//
// Exit status: 0 success, 1 something failed, 2 usage error; 130/143 after
// SIGINT/SIGTERM (temporary files removed).
//
// How a subcommand plugs in: write cli/<name>_command.cpp with a function
// `CommandMain Add<Name>Command(CLI::App& app)` (declared in cli/commands.h)
// that adds the CLI11 subcommand, binds its options to state it owns and
// returns the function that runs it. A converting subcommand calls
// AddBatchOptions (cli/batch.h) for -o, -j, -f, -q, -v and the inputs, and
// RunBatch with its input predicate, default extension and per-file work;
// outputs go through SafeOutput (export/safe_output.h). Then add the
// function to the list in main() below, and the source to cli/CMakeLists.txt.

#include <CLI/CLI.hpp>
#include <signal.h>

#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/version.h"
#include "export/safe_output.h"

int main(int argc, char** argv) {
  // Before any thread: temporary files are removed on SIGINT/SIGTERM/SIGHUP,
  // and a closed pipe is a write error instead of a silent death.
  InstallOutputSignalCleanup();
  ::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"Tavimo: converts WeChat/QQ voice messages (.amr, .aud, .slk) to WAV, FLAC or MP3,\n"
               "and recordings to voice messages.\n"
               "Without arguments it converts the bundled sample.",
               "tavimo-cli"};
  app.set_version_flag("-V,--version", "tavimo-cli " TAVIMO_VERSION);
  app.require_subcommand(0, 1);

  const std::vector<CommandMain> commands = {
      AddDecodeCommand(app),
      AddEncodeCommand(app),
      AddInfoCommand(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  for (const CommandMain& run : commands) {
    const int status = run();
    if (status >= 0) return status;
  }
  return RunBundledSample();
}
