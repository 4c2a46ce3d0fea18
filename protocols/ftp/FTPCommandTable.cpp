/*
 * Turns an engine state and a snapshot of the engine's fields into one FTP command line. build()
 * is a single switch whose cases pass their text, and the caller-supplied parts of it, through a
 * local helper that refuses line breaks and NUL characters and appends CR LF. Some states stand
 * for another one, and the returned state tells the engine where to continue. Nothing is sent or
 * remembered here, so the same inputs give the same command.
 */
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

// The extension keeps its dot, so base and extension put together give the name back: "a.tar.gz"
// splits into "a.tar" and ".gz", and ".profile" into an empty base and ".profile".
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

// A CR LF inside an argument would end the command early and start a second one. The explicit
// length 3 is needed because the literal would otherwise stop at its NUL.
bool FTPCommandTable::isSafeArgument(const std::string& text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string FTPCommandTable::firstLine(const std::string& text) {
    auto end = text.find_first_of(std::string_view("\r\n\0", 3));
    return end == std::string::npos ? text : text.substr(0, end);
}

bool FTPCommandTable::isAnonymous(const std::string& user) {
    std::string lower = user;
    // The lambda takes unsigned char because tolower is undefined for negative values, which
    // non-ASCII bytes can be in a plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.empty() || lower == "anonymous";
}

// A name without an extension gets the mark at its end: "README" becomes "README.upload".
std::string FTPCommandTable::uploadName(const std::string& file) {
    auto [base, ext] = splitAtLastDot(file);
    return base + ".upload" + ext;
}

std::string FTPCommandTable::backupName(const std::string& file) {
    auto [base, ext] = splitAtLastDot(file);
    return base + ".old" + ext;
}

FTPCommand FTPCommandTable::build(FTPState state, const FTPCommandInputs& in) {
    using S = FTPState;
    FTPCommand c;
    c.state = state;
    // Checks just the arguments it is given, by pointer, so a case has to list each outside string
    // that it puts into its text. A refusal leaves the line empty.
    auto line = [&](std::string text, std::initializer_list<const std::string*> args) {
        for (const auto* a : args)
            if (!isSafeArgument(*a)) {
                c.refused = true;
                return;
            }
        c.line = std::move(text) + "\r\n";
    };
    const bool uploading = isUploadTask(in.task);
    const std::string& up = in.fileToUpload;
    const std::string upName = uploadName(up);
    const std::string oldName = backupName(up);
    switch (state) {
        // Start is only an entry point: the state moves to AuthTLS so that the reply is handled
        // there. ImplicitStart and AuthSSLStart move on in the same way.
        case S::Start:
        case S::AuthTLS: c.state = S::AuthTLS; line("AUTH TLS", {}); break;
        case S::ImplicitStart:
        case S::User:
            c.state = S::User;
            line(in.loginUser.empty() ? "USER anonymous" : "USER " + in.loginUser, {&in.loginUser});
            break;
        case S::Pass: {
            // The anonymous password steps in when an anonymous login has none of its own. A named
            // user with an empty password sends "PASS " with nothing behind it.
            const std::string& pass =
                isAnonymous(in.loginUser) && in.loginPass.empty() ? in.anonymousPassword : in.loginPass;
            c.isPassword = true;
            line("PASS " + pass, {&pass});
            break;
        }
        case S::Utf8: line("UTF8", {}); break;
        case S::OptsUtf8: line("OPTS UTF8 ON", {}); break;
        case S::Pasv: line("PASV", {}); break;
        case S::Syst: line("SYST", {}); break;
        case S::TypeI: line("TYPE I", {}); break;
        case S::Cwd: line("CWD " + in.argument, {&in.argument}); break;
        case S::Pwd: line("PWD", {}); break;
        case S::List: line(in.showHiddenFiles ? "LIST -la" : "LIST", {}); break;
        case S::Retr: line("RETR " + in.fileToDownload, {&in.fileToDownload}); break;
        case S::Stor:
            // The temporary name is used when renames are on and not skipped. SizeStored below
            // makes the same choice and must stay in step, or it would ask for the size of a
            // different file.
            line(!in.useRenames || in.skipRenames ? "STOR " + up : "STOR " + upName, {&up});
            break;
        case S::Delete:
            line((in.toDeleteIsFolder ? "RMD " : "DELE ") + in.deleteFilename, {&in.deleteFilename});
            break;
        case S::RenameOldToBackup: line("RNTO " + oldName, {&up}); break;
        case S::RenameFromOld: line("RNFR " + up, {&up}); break;
        case S::RenameToName:
        case S::RenameUploadToName: line("RNTO " + up, {&up}); break;
        case S::RenameFromUpload: line("RNFR " + upName, {&up}); break;
        case S::DeleteBackupBefore:
        case S::DeleteBackupAfter: line("DELE " + oldName, {&up}); break;
        case S::DeleteFolderFiles: {
            std::string path = joinPath(in.cwd, in.deleteFilename);
            line("DELE " + path + "/*", {&path});
            break;
        }
        case S::Feat: line("FEAT", {}); break;
        case S::AuthSSLStart:
        case S::AuthSSL: c.state = S::AuthSSL; line("AUTH SSL", {}); break;
        case S::Pbsz:
        case S::PbszImplicit: line("PBSZ 0", {}); break;
        case S::Prot:
        case S::ProtImplicit: line("PROT P", {}); break;
        case S::RenameTo: line("RNTO " + in.renameTo, {&in.renameTo}); break;
        case S::RenameFrom: line("RNFR " + in.renameFrom, {&in.renameFrom}); break;
        case S::MakeFolder: line("MKD " + in.makeDirectoryName, {&in.makeDirectoryName}); break;
        // Restarts 65536 bytes before the end: a size of 100000 gives "REST 34464". The size has
        // to be at least 65536 for the offset not to be negative.
        case S::RestTail: line("REST " + std::to_string(in.fileDownloadSize - 65536), {}); break;
        // Sends the same line as RenameFromUpload and continues in that state, whereas
        // RenameFromUploadStored keeps its own state for the same line.
        case S::ProbeRenames: c.state = S::RenameFromUpload; line("RNFR " + upName, {&up}); break;
        case S::Port:
            // The port travels as two decimal bytes, high one first: 50021 becomes "195,101",
            // since 195 * 256 + 101 = 50021.
            line("PORT " + in.portAddress + "," + std::to_string(in.portNumber / 256) + "," +
                     std::to_string(in.portNumber % 256),
                 {&in.portAddress});
            break;
        case S::RenameFromBackup: line("RNFR " + oldName, {&up}); break;
        case S::RenameToUpload: line("RNTO " + upName, {&up}); break;
        case S::RenameFromUploadStored: line("RNFR " + upName, {&up}); break;
        case S::Chmod:
            line("SITE chmod " + in.chmodTo + " " + in.chmodFilename, {&in.chmodTo, &in.chmodFilename});
            break;
        case S::Raw: {
            // Cutting at the first CR, LF or NUL already guarantees what the argument check would
            // test, so none is listed below. An empty first line builds no command.
            std::string raw = firstLine(in.rawCommand);
            if (raw.empty()) break;
            // A password typed as a raw command stays out of the log as well.
            c.isPassword = raw.size() >= 4 && std::equal(raw.begin(), raw.begin() + 4, "PASS", [](char a, char b) {
                               return std::toupper(static_cast<unsigned char>(a)) == b;
                           });
            line(raw, {});
            break;
        }
        case S::ModeZ: line("MODE Z", {}); break;
        case S::RestResume:
            // The task picks the offset, as uploads and downloads keep separate resume positions.
            line("REST " + std::to_string(uploading ? in.resumeUploadAt : in.resumeDownloadAt), {});
            break;
        case S::SizeStored:
            if (!uploading)
                line("SIZE " + in.fileToDownload, {&in.fileToDownload});
            else
                line(in.useRenames && !in.skipRenames ? "SIZE " + upName : "SIZE " + up, {&up});
            break;
        case S::SizeFinal: line("SIZE " + up, {&up}); break;
        case S::SizeBackup: line("SIZE " + oldName, {&up}); break;
        case S::MdtmDownload: line("MDTM " + in.fileToDownload, {&in.fileToDownload}); break;
        case S::Clnt: line("CLNT Tidewater-3.2.1", {}); break;
        // Other states build no command; their empty line is caught when it is about to be
        // written.
        default: break;
    }
    if (c.refused) c.line.clear();
    return c;
}

}  // namespace tw
