#pragma once

class QCoreApplication;

// keyfetch's command line: reads the options and runs the one action they
// ask for (remove, import, download, seed); the program's exit code.
namespace KeyfetchCommand {

int run(QCoreApplication &p_app);

} // namespace KeyfetchCommand
