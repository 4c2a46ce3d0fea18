#include "protocols/ftp/FTPCommandTable.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace tw {
namespace {

struct Split {
    std::string base;
    std::string ext;
};

Split splitAtLastDot(const std::string& file) {
    auto dot = file.rfind('.');
    if (dot == std::string::npos) return {file, ""};
    return {file.substr(0, dot), file.substr(dot)};
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

bool FTPCommandTable::isSafeArgument(const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string FTPCommandTable::firstLine(const std::string& text) {
    auto end = text.find_first_of(std::string_view("\r\n\0", 3));
    return end == std::string::npos ? text : text.substr(0, end);
}

bool FTPCommandTable::isAnonymous(const std::string& user) {
    std::string lower = user;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.empty() || lower == "anonymous";
}

std::string FTPCommandTable::uploadName(const std::string& file) {
    auto [base, ext] = splitAtLastDot(file);
    return base + ".upload" + ext;
}

std::string FTPCommandTable::backupName(const std::string& file) {
    auto [base, ext] = splitAtLastDot(file);
    return base + ".old" + ext;
}

FTPCommand FTPCommandTable::build(int state, const FTPCommandInputs& in) {
    FTPCommand c;
    c.state = state;
    auto line = [&](std::string text, std::initializer_list<const std::string*> args) {
        for (const auto* a : args)
            if (!isSafeArgument(*a)) {
                c.refused = true;
                return;
            }
        c.line = std::move(text) + "\r\n";
    };
    const bool uploading = in.task == 3 || in.task == 10;
    const std::string& up = in.fileToUpload;
    const std::string upName = uploadName(up);
    const std::string oldName = backupName(up);
    switch (state) {
        case 0:
        case 32: c.state = 32; line("AUTH TLS", {}); break;
        case 1:
        case 2:
            c.state = 2;
            line(in.loginUser.empty() ? "USER anonymous" : "USER " + in.loginUser, {&in.loginUser});
            break;
        case 3: {
            const std::string& pass =
                isAnonymous(in.loginUser) && in.loginPass.empty() ? in.anonymousPassword : in.loginPass;
            c.isPassword = true;
            line("PASS " + pass, {&pass});
            break;
        }
        case 4: line("UTF8", {}); break;
        case 5: line("OPTS UTF8 ON", {}); break;
        case 10: line("PASV", {}); break;
        case 11: line("SYST", {}); break;
        case 12: line("TYPE I", {}); break;
        case 13: line("CWD " + in.argument, {&in.argument}); break;
        case 15: line("PWD", {}); break;
        case 16: line(in.showHiddenFiles ? "LIST -la" : "LIST", {}); break;
        case 18: line("RETR " + in.fileToDownload, {&in.fileToDownload}); break;
        case 19:
            line(!in.useRenames || in.skipRenames ? "STOR " + up : "STOR " + upName, {&up});
            break;
        case 20:
            line((in.toDeleteIsFolder ? "RMD " : "DELE ") + in.deleteFilename, {&in.deleteFilename});
            break;
        case 21: line("RNTO " + oldName, {&up}); break;
        case 22: line("RNFR " + up, {&up}); break;
        case 23:
        case 45: line("RNTO " + up, {&up}); break;
        case 24: line("RNFR " + upName, {&up}); break;
        case 25:
        case 26: line("DELE " + oldName, {&up}); break;
        case 27: {
            std::string path = joinPath(in.cwd, in.deleteFilename);
            line("DELE " + path + "/*", {&path});
            break;
        }
        case 30: line("FEAT", {}); break;
        case 33:
        case 34: c.state = 34; line("AUTH SSL", {}); break;
        case 35:
        case 990: line("PBSZ 0", {}); break;
        case 36:
        case 42: line("PROT P", {}); break;
        case 37: line("RNTO " + in.renameTo, {&in.renameTo}); break;
        case 38: line("RNFR " + in.renameFrom, {&in.renameFrom}); break;
        case 39: line("MKD " + in.makeDirectoryName, {&in.makeDirectoryName}); break;
        case 40: line("REST " + std::to_string(in.fileDownloadSize - 65536), {}); break;
        case 41: c.state = 24; line("RNFR " + upName, {&up}); break;
        case 43:
            line("PORT " + in.portAddress + "," + std::to_string(in.portNumber / 256) + "," +
                     std::to_string(in.portNumber % 256),
                 {&in.portAddress});
            break;
        case 46: line("RNFR " + oldName, {&up}); break;
        case 47: line("RNTO " + upName, {&up}); break;
        case 48: line("RNFR " + upName, {&up}); break;
        case 50: line("SITE chmod " + in.chmodTo + " " + in.chmodFilename, {&in.chmodTo, &in.chmodFilename}); break;
        case 51: {
            std::string raw = firstLine(in.rawCommand);
            if (raw.empty()) break;
            // A password typed as a raw command stays out of the log as well.
            c.isPassword = raw.size() >= 4 && std::equal(raw.begin(), raw.begin() + 4, "PASS", [](char a, char b) {
                               return std::toupper(static_cast<unsigned char>(a)) == b;
                           });
            line(raw, {});
            break;
        }
        case 52: line("MODE Z", {}); break;
        case 53: line("REST " + std::to_string(uploading ? in.resumeUploadAt : in.resumeDownloadAt), {}); break;
        case 54:
            if (!uploading)
                line("SIZE " + in.fileToDownload, {&in.fileToDownload});
            else
                line(in.useRenames && !in.skipRenames ? "SIZE " + upName : "SIZE " + up, {&up});
            break;
        case 55: line("SIZE " + up, {&up}); break;
        case 60: line("CLNT Tidewater-3.2.1", {}); break;
        default: break;
    }
    if (c.refused) c.line.clear();
    return c;
}

}  // namespace tw
