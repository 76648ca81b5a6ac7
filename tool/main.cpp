// zanitdi: the command-line face of the ZanItDi library.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <streambuf>
#include <string>

#include "commands.h"
#include "zanitdi.h"

namespace {

// Every message of the tool begins with its name; CLI11's own say what
// to run for help.
std::string FailureMessage(const CLI::App* app, const CLI::Error& e) {
    std::string text = "zanitdi: " + std::string(e.what()) + "\n";
    const CLI::App* command = app;
    for (const CLI::App* sub : app->get_subcommands()) command = sub;
    text += "Run '" + (command == app ? std::string("zanitdi") : "zanitdi " + command->get_name()) +
            " --help' for more information.\n";
    return text;
}

// The first argument that is not an option names the command (the tool
// itself takes no other arguments); nullptr when it names none.
const char* UnknownCommand(CLI::App& app, int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (argv[k][0] == '-') continue;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            if (sub->check_name(argv[k])) return nullptr;
        return argv[k];
    }
    return nullptr;
}

// std::cout's buffer: writes to descriptor 1 and keeps the reason of the
// first write that failed (a full disk, a closed descriptor), which a
// later flush could no longer tell.
class StdoutBuffer : public std::streambuf {
public:
    StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    ~StdoutBuffer() override { Drain(); }
    StdoutBuffer(const StdoutBuffer&) = delete;
    StdoutBuffer& operator=(const StdoutBuffer&) = delete;

    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
            if (!Drain() || !WriteAll(s, static_cast<size_t>(n))) return 0;
            return n;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool WriteAll(const char* p, size_t n) {
        if (error_ != 0) return false;
        while (n > 0) {
            ssize_t done = ::write(1, p, n);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                error_ = done < 0 ? errno : EIO;
                return false;
            }
            p += done;
            n -= static_cast<size_t>(done);
        }
        return true;
    }
    bool Drain() {
        const bool ok = WriteAll(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok;
    }

    char buffer_[1 << 16];
    int error_ = 0;
};

// Flushes stdout and reports a write that failed as the run's failure.
bool StdoutWritten(StdoutBuffer& buffer) {
    std::cout.flush();
    errno = 0;
    const bool stdio_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    const int error = buffer.error() != 0 ? buffer.error() : errno;
    if (!stdio_failed && buffer.error() == 0 && std::cout.good()) return true;
    std::fprintf(stderr, "zanitdi: cannot write to standard output%s%s\n", error ? ": " : "",
                 error ? std::strerror(error) : "");
    return false;
}

int Main(int argc, char** argv, StdoutBuffer& stdout_buffer) {
    CLI::App app{"zanitdi - read exchange-file headers and remove duplicate entities"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "zanitdi " ZANITDI_VERSION_STRING);
    app.failure_message(FailureMessage);
    int exit_status = zanitdi_tool::kExitOk;
    zanitdi_tool::AddHeaderCommand(app, &exit_status);
    zanitdi_tool::AddDedupCommand(app, &exit_status);
    if (const char* name = UnknownCommand(app, argc, argv)) {
        std::string names;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        std::cerr << "zanitdi: '" << name << "' is not a zanitdi command; the commands are: " << names
                  << "\nRun 'zanitdi --help' for more information.\n";
        return zanitdi_tool::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        int status = app.exit(e);
        return StdoutWritten(stdout_buffer) ? status : zanitdi_tool::kExitFailure;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return zanitdi_tool::kExitUsage;
    }
    if (!StdoutWritten(stdout_buffer)) return zanitdi_tool::kExitFailure;
    return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
    // Paths and text are converted under the user's character set; numbers
    // are read and written the same under every locale, so LC_NUMERIC
    // stays "C".
    std::setlocale(LC_CTYPE, "");
    StdoutBuffer stdout_buffer;
    std::streambuf* original = std::cout.rdbuf(&stdout_buffer);
    int status = zanitdi_tool::kExitFailure;
    try {
        status = Main(argc, argv, stdout_buffer);
    } catch (const std::exception& e) {
        // A fault of the tool, not of the input. The files being written
        // were removed on the way here; what was placed before stays.
        std::fprintf(stderr, "zanitdi: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zanitdi: internal error: an exception of unknown type\n");
    }
    std::cout.rdbuf(original);
    return status;
}
