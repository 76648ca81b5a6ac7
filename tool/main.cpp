// zanitdi: the command-line face of the ZanItDi library.
#include <clocale>
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
    // Paths are converted under the user's locale, as a host would.
    std::setlocale(LC_ALL, "");
    CLI::App app{"zanitdi - read exchange-file headers and remove duplicate entities"};
    app.require_subcommand(1);
    int exit_status = zanitdi_tool::kExitOk;
    zanitdi_tool::AddHeaderCommand(app, &exit_status);
    zanitdi_tool::AddDedupCommand(app, &exit_status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return zanitdi_tool::kExitUsage;
    }
    return exit_status;
}
