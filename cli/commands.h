// The subcommands of tavimo-cli. Each one adds itself to the CLI11 app with
// its options bound to state of its own, and returns what to run when the
// user chose it (see the comment at the top of cli/main.cpp).
#pragma once

#include <functional>

namespace CLI {
class App;
}

// Runs the subcommand if it was the one parsed; returns its exit status,
// or -1 when it was not chosen.
using CommandMain = std::function<int()>;

CommandMain AddDecodeCommand(CLI::App& app);
CommandMain AddEncodeCommand(CLI::App& app);
CommandMain AddInfoCommand(CLI::App& app);

// Without arguments: the bundled sample to out/sample.wav.
int RunBundledSample();
