// The command table of quelvar and the choice of a subcommand by its name.
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "report.h"
#include "system.h"

namespace qvcli {

namespace {

// One row of the command table. name is what the user types, and run receives the arguments that
// follow it, so a handler never sees its own name.
struct Command {
    const char *name;
    int (*run)(const Args &);
    const char *summary;
};

// The usage text lists the commands in this order. Usage, help and the lookup all read this table,
// so a new row is enough to add a command. The usage column is six wide, so a longer name would
// push its summary out of line.
const Command kCommands[] = {
    {"disks", runDisks, "list the recorder's disks and their volumes"},
    {"ls", runLs, "list a directory, local or on the recorder"},
    {"stat", runStat, "show what a path names: kind, size, time"},
    {"cat", runCat, "write files to standard output"},
    {"cp", runCp, "copy files and trees to local storage"},
    {"mkdir", runMkdir, "make local directories"},
    {"mv", runMv, "rename local files"},
    {"rm", runRm, "remove local files"},
    {"mount", runMount, "show a recorder path as a read-only file system"},
    {"umount", runUmount, "end a mount"},
};

void printUsage(std::FILE *out) {
    std::fprintf(out,
                 "usage: quelvar COMMAND [OPTIONS] [PATH...]\n"
                 "\n"
                 "Paths: QZNVR://hd0/p1/dir/file names a file on the recorder's disk hd0, volume p1\n"
                 "(QZNVR:// alone lists the disks); any other path is local.\n"
                 "\n"
                 "Commands:\n");
    for (const Command &c : kCommands) std::fprintf(out, "  %-6s %s\n", c.name, c.summary);
    std::fprintf(out, "\nquelvar help COMMAND (or quelvar COMMAND --help) describes a command;\n"
                      "quelvar --version shows the version.\n");
}

// The built-in words are tested before the table, so a row named help or version would never be
// reached.
int dispatch(const Args &args) {
    // A missing command is a misuse, so the usage goes to standard error with kUsage. Asked-for
    // help goes to standard output and succeeds.
    if (args.empty()) {
        printUsage(stderr);
        return kUsage;
    }
    const std::string &name = args[0];
    if (name == "--version" || name == "version") {
        print("quelvar %s\n", QUELVAR_CLI_VERSION);
        return kSuccess;
    }
    if ((name == "help" && args.size() == 1) || name == "--help" || name == "-h") {
        printUsage(stdout);
        return kSuccess;
    }
    if (name == "help") {
        // Each command keeps its own help text and prints it when run with --help alone. Words
        // after COMMAND are ignored.
        for (const Command &c : kCommands)
            if (args[1] == c.name) return c.run({"--help"});
        std::fprintf(stderr, "quelvar: unknown command %s (see quelvar --help)\n", args[1].c_str());
        return kUsage;
    }
    // The name is cut off here: {"ls", "-l", "dir"} reaches runLs as {"-l", "dir"}.
    for (const Command &c : kCommands)
        if (name == c.name) return c.run(Args(args.begin() + 1, args.end()));
    std::fprintf(stderr, "quelvar: unknown command %s (see quelvar --help)\n", name.c_str());
    return kUsage;
}

}  // namespace

int runQuelvar(const Args &args) {
    useUtf8Console();
    // This value stands when dispatch throws, so an exception ends as kFailed.
    int status = kFailed;
    try {
        status = dispatch(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelvar: %s\n", e.what());
    }
    // finishOutput comes first in the condition so that it runs whatever the status. Its failure
    // turns a success into kFailed but leaves an earlier code such as kUsage as it was.
    if (!finishOutput(args.empty() ? "" : args[0]) && status == kSuccess) status = kFailed;
    return status;
}

}  // namespace qvcli
