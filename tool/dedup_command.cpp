// zanitdi dedup: remove duplicate entities from an IGES model.
#include "commands.h"

namespace zanitdi_tool {

void AddDedupCommand(CLI::App& app, int* exit_status) {
    CLI::App* cmd = app.add_subcommand("dedup", "Remove duplicate entities from an IGES model");
    cmd->callback([exit_status] { *exit_status = kExitFailure; });
}

}  // namespace zanitdi_tool
