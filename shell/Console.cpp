#include "shell/Console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Device.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/PhotoLibrary.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/PrintableText.h"
#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "shell/LaunchSettings.h"
#include "shell/TidewaterAppDelegate.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

volatile std::sig_atomic_t gSignalled = 0;

extern "C" void onTerminateSignal(int) {
    gSignalled = 1;
    platform::UIApplication::requestTermination();
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool hasScheme(const std::string& text) {
    auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return false;
    return true;
}

std::string trimmed(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool isQuit(const std::string& line) {
    const std::string word = trimmed(line);
    return word == "quit" || word == "exit";
}

// Lines of standard input, read on a thread of their own so the main loop keeps running.
class InputLines {
public:
    InputLines() : thread_([this] { read(); }) {}
    ~InputLines() {
        stop_ = true;
        thread_.join();
    }
    std::optional<std::string> pop() {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    bool ready() {
        std::lock_guard lock(mutex_);
        return !lines_.empty() || ended_;
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return lines_.empty() && ended_;
    }

private:
    void read() {
        std::string pending;
        char chunk[4096];
        while (!stop_) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                if (!pending.empty()) lines_.push_back(pending);
                ended_ = true;
                break;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                // A quit typed while a command still runs (a long Compress or UnZip on the main
                // loop, an advance) asks that work to stop, as a signal does; typed behind other
                // waiting lines it waits its turn.
                if (lines_.empty() && isQuit(pending.substr(0, nl))) platform::UIApplication::requestTermination();
                lines_.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
        platform::RunLoop::main().post([] {});  // wakes the main loop
    }

    std::mutex mutex_;  // guards lines_ and ended_
    std::deque<std::string> lines_;
    bool ended_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The application's own log lines go to a file in the home, and to the terminal only when asked:
// a person at the console sees the window, not start-up traces.
class ConsoleLog {
public:
    ConsoleLog(const fs::path& file, bool verbose) : verbose_(verbose) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        out_.open(file, std::ios::app);
        previous_ = platform::setLogSink([this](const std::string& line) {
            if (out_) out_ << line << '\n' << std::flush;
            if (verbose_) std::cerr << platform::printableText(line) << '\n';
        });
    }
    ~ConsoleLog() { platform::setLogSink(std::move(previous_)); }
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

private:
    std::ofstream out_;
    bool verbose_;
    platform::LogSink previous_;
};

// No thread of the application runs on once main returns: the statics go then, under any thread
// still using them. Made before the screens, it ends, after them, the threads of whatever still
// holds an engine (a connection kept past its screens, a queue that is never destroyed).
class ThreadsEnd {
public:
    ThreadsEnd() = default;
    ~ThreadsEnd() {
        SFTPWrapper::endOperations();
        platform::WorkQueue::stopAll();
        platform::LoopThread::stopAll();
        platform::UserDefaults::standard().endLaterWrites();
    }
    ThreadsEnd(const ThreadsEnd&) = delete;
    ThreadsEnd& operator=(const ThreadsEnd&) = delete;
};

// A folder beside the home, so that it outlives a reinstallation.
fs::path besideHome(const fs::path& home, const std::string& suffix) {
    fs::path h = fs::absolute(home).lexically_normal();
    if (!h.has_filename()) h = h.parent_path();
    return h.parent_path() / (h.filename().string() + suffix);
}

// An application's name as a link scheme takes it: a letter, then letters, digits, "+", "-", ".".
bool validSchemeName(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// "WEB,FTP": two port numbers, 0 for any free port.
std::optional<SharingPorts> parsePorts(const std::string& text) {
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto port = [](const std::string& p) -> std::optional<uint16_t> {
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        int n = std::stoi(p);
        if (n > 65535) return std::nullopt;
        return static_cast<uint16_t>(n);
    };
    auto web = port(text.substr(0, comma));
    auto ftp = port(text.substr(comma + 1));
    if (!web || !ftp) return std::nullopt;
    return SharingPorts{*web, *ftp};
}

}  // namespace

std::string Console::usage() {
    return "usage: tidewater [--home DIR] [--device phone|phone-short|tablet] [--script FILE] [--open FILE|URL] [--cloud DIR]\n"
           "                 [--photos DIR] [--verbose] [--sharing-ports WEB,FTP] [--setting KEY=VALUE]...\n"
           "                 [--installed NAME]...\n";
}

std::optional<Console::Options> Console::parse(const std::vector<std::string>& args, std::string* error) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "--verbose") options.verbose = true;
        else if (a == "--home" && (v = value())) options.home = *v;
        else if (a == "--script" && (v = value())) options.script = *v;
        else if (a == "--open" && (v = value())) options.open = *v;
        else if (a == "--cloud" && (v = value())) options.cloud = *v;
        else if (a == "--photos" && (v = value())) options.photos = *v;
        else if (a == "--device" && (v = value()) && (*v == "phone" || *v == "phone-short" || *v == "tablet")) {
            options.tablet = *v == "tablet";
            options.shortPhone = *v == "phone-short";
        }
        else if (a == "--sharing-ports" && (v = value()) && (options.sharingPorts = parsePorts(*v))) continue;
        else if (a == "--installed" && (v = value()) && validSchemeName(*v)) options.installed.push_back(*v);
        else if (a == "--setting" && (v = value()) && v->find('=') != std::string::npos && v->find('=') > 0)
            options.settings.emplace_back(v->substr(0, v->find('=')), v->substr(v->find('=') + 1));
        else {
            if (error) *error = "tidewater: bad option \"" + a + "\"\n" + usage();
            return std::nullopt;
        }
    }
    return options;
}

fs::path Console::logFileFor(const fs::path& home) { return home / "Library" / "Logs" / "tidewater.log"; }

fs::path Console::keychainFolderFor(const fs::path& home) { return besideHome(home, "-keychain"); }

fs::path Console::cloudFolderFor(const fs::path& home) { return besideHome(home, "-cloud"); }

fs::path Console::openInFolderFor(const fs::path& home) { return besideHome(home, "-open-in"); }

std::optional<std::string> Console::handOverURL(const std::string& fileOrURL, std::string* error) {
    std::string path = fileOrURL;
    if (hasScheme(fileOrURL)) {
        if (fileOrURL.rfind("file://", 0) != 0) return fileOrURL;
        path = fileOrURL.substr(7);
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        if (error) *error = "tidewater: cannot open \"" + fileOrURL + "\": not a readable file\n";
        return std::nullopt;
    }
    fs::path inbox = platform::Sandbox::documents() / "Inbox";
    fs::create_directories(inbox, ec);
    fs::path name = fs::path(path).filename();
    fs::path target = inbox / name;
    // A name already in the inbox gets a number, as the platform does: "name-1.ext".
    for (int n = 1; fs::exists(target, ec); ++n)
        target = inbox / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    if (!fs::copy_file(path, target, ec)) {
        if (error) *error = "tidewater: cannot copy \"" + fileOrURL + "\": " + ec.message() + "\n";
        return std::nullopt;
    }
    return "file://" + target.string();
}

int Console::run(const Options& options) {
    platform::Device::setCurrent(options.tablet       ? platform::DeviceInfo::tabletDevice()
                                 : options.shortPhone ? platform::DeviceInfo::shortPhoneDevice()
                                                      : platform::DeviceInfo::phoneDevice());
    fs::path home = options.home ? fs::absolute(*options.home) : platform::Sandbox::defaultHome();
    platform::Sandbox::configure(home);
    platform::Keychain::configure(keychainFolderFor(home));
    platform::CloudKeyValueStore::configure(options.cloud ? fs::absolute(*options.cloud) : cloudFolderFor(home));
    platform::Sandbox::prepare();
    if (options.photos) platform::PhotoLibrary::setRoot(fs::absolute(*options.photos));
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
    ConsoleLog log(logFileFor(home), options.verbose);
    for (const auto& [key, value] : options.settings) platform::UserDefaults::standard().setObject(value, key);
    if (!options.settings.empty()) platform::UserDefaults::standard().synchronize();

    platform::logLine("Starting...");
    applyLanguageOverride(platform::UserDefaults::standard());

    std::map<std::string, std::string> launchOptions;
    if (options.open) {
        std::string error;
        auto url = handOverURL(*options.open, &error);
        if (!url) {
            std::cerr << error;
            return 2;
        }
        launchOptions[UIApplicationLaunchOptionsURLKey] = *url;
    }
    std::ifstream script;
    if (options.script) {
        script.open(*options.script);
        if (!script) {
            std::cerr << "tidewater: cannot read the script \"" << options.script->string() << "\"\n";
            return 2;
        }
    }

    installSignalHandlers();
    platform::UIApplication& app = platform::UIApplication::sharedApplication();
    if (!options.installed.empty()) platform::UIDocumentInteractionController::setDeliveryFolder(openInFolderFor(home));
    for (const auto& name : options.installed) {
        app.installURLScheme(name);
        platform::UIDocumentInteractionController::registerHandler("*", name);
    }
    const ThreadsEnd threadsEnd;
    TidewaterAppDelegate delegate;
    if (options.sharingPorts) delegate.setSharingPorts(*options.sharingPorts);
    app.setDelegate(&delegate);
    app.launch(launchOptions);
    platform::Driver driver(delegate.window());
    platform::CommandInterpreter interpreter(driver);
    const auto& groups = platform::CommandInterpreter::groups();
    const std::string look = groups[0], device = groups[6];
    interpreter.addVerb({"help", look, {{"help", "help", "this list"}}},
                        [&](const std::string&) { return interpreter.help(); });
    // Read before the interpreter runs a line; listed here so that help names it.
    interpreter.addVerb({"quit", device, {{"quit", "quit", "ends the application; \"exit\" too"}}},
                        [](const std::string&) { return std::string(); });
    interpreter.addVerb({"open",
                         device,
                         {{"open FILE", "open /tmp/notes.txt", "hands a file over, copied into Documents/Inbox first"},
                          {"open URL", "open ftp://user@127.0.0.1:2121/", "hands a link over"}}},
                        [&](const std::string& rest) {
        std::string error;
        auto url = handOverURL(trimmed(rest), &error);
        // A link is taken without a tab change (the answer is no); a file must be taken.
        if (url && !app.handOver(*url) && url->rfind("file://", 0) == 0)
            error = "error: the application did not take \"" + *url + "\"\n";
        driver.settle();
        return error.empty() ? driver.render() : error;
    });
    interpreter.addVerb({"shake", device, {{"shake", "shake", "shakes the device"}}}, [&](const std::string&) {
        return driver.shake() ? driver.render() : "error: " + driver.lastError() + "\n";
    });
    interpreter.addVerb({"keyboard",
                         device,
                         {{"keyboard hardware|software", "keyboard hardware", "a hardware keyboard attached or taken away"}}},
                        [&](const std::string& rest) {
        // A hardware keyboard attached (or taken away) shows at the next keyboard notification.
        const std::string kind = trimmed(rest);
        if (kind != "hardware" && kind != "software") return std::string("error: keyboard hardware|software\n");
        platform::UIKeyboard::shared().setHardwareKeyboardAttached(kind == "hardware");
        driver.settle();
        return driver.render();
    });
    // What "Open In" handed to an installed application since it was last told, and where that
    // one keeps it; told after the command that saw it. `wait` also finds what the command
    // before it told.
    std::size_t delivered = 0;
    std::string toldLast;
    auto handedOver = [&](bool told) {
        const auto& deliveries = platform::UIDocumentInteractionController::deliveries();
        std::string text;
        for (std::size_t i = delivered; i < deliveries.size(); ++i)
            text += "opened in " + deliveries[i].application + ": " +
                    (deliveries[i].copy.empty() ? "(not kept)" : platform::printableLine(deliveries[i].copy.string())) + "\n";
        if (told) delivered = deliveries.size();
        return text;
    };
    interpreter.addVerb({"wait",
                         look,
                         {{"wait TEXT", "wait readme.txt", "runs until the window shows TEXT, at most a minute"},
                          {"wait LINE\\nLINE", "wait Upload\\nComplete", "\"\\n\" for a line break"}}},
                        [&](const std::string& rest) {
        // "wait TEXT": runs the application until the window (or an "Open In" hand-over) shows
        // TEXT, at most a minute, then shows the window. TEXT is found as printed ("a\\nb.txt",
        // "x\\\\y") or with "\n" read as a line break, spanning two printed lines.
        const std::string typed = trimmed(rest), text = myStringByReplacing(typed, "\\n", "\n");
        auto last = std::chrono::steady_clock::time_point{};
        const bool shown = platform::RunLoop::main().runUntil(
            [&] {
                // Drawn at most every 50 ms: a transfer reports far more often.
                if (gSignalled || platform::UIApplication::terminationRequested()) return true;
                if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(50)) return false;
                last = std::chrono::steady_clock::now();
                const std::string shown = driver.render() + toldLast + handedOver(false);
                return shown.find(text) != std::string::npos || shown.find(typed) != std::string::npos;
            },
            60.0);
        driver.settle();
        return shown && !gSignalled ? driver.render() : "error: the window did not show \"" + trimmed(rest) + "\"\n";
    });
    bool prompt = !options.script && ::isatty(STDIN_FILENO);
    std::cout << platform::withControlsEscaped(driver.render()) << (prompt ? "> " : "") << std::flush;

    bool failed = false;
    // One command; false ends the session.
    auto perform = [&](const std::string& raw) {
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') return true;
        if (options.script) std::cout << "> " << line << "\n";
        if (isQuit(line)) return false;
        std::string out = interpreter.run(line);
        if (out.rfind("error:", 0) == 0) failed = true;
        toldLast = handedOver(true);
        out += toldLast;
        // What a command answers may quote outside text (a name in an error): printed safe.
        std::cout << platform::withControlsEscaped(out) << (prompt ? "> " : "") << std::flush;
        return true;
    };

    if (options.script) {
        std::string line;
        while (!gSignalled && std::getline(script, line)) {
            if (!perform(line)) break;
            platform::RunLoop::main().runPending();
        }
    } else {
        InputLines input;
        for (;;) {
            platform::RunLoop::main().runUntil([&] { return gSignalled || input.ready(); }, 1.0);
            if (gSignalled || input.ended()) break;
            if (auto line = input.pop(); line && !perform(*line)) break;
        }
    }

    // However the run ends (quit, the script's end, a signal), work on workers is asked to stop
    // before the application lets go of what it uses.
    platform::UIApplication::requestTermination();
    app.terminate();
    platform::RunLoop::main().runPending();
    if (prompt) std::cout << "\n";
    std::cout << std::flush;
    if (gSignalled) return 0;
    return failed && options.script ? 1 : 0;
}

}  // namespace tw
