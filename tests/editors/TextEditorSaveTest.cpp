/*
 * Drives the editor's save path. save writes the text to the temporary copy or the Saved File and,
 * for a server file, queues an upload; discard removes the temporary copy and the editing records;
 * reload decodes bytes again in a chosen encoding. A journal stands in for the transfer queue and
 * keeps each upload as a line of text, so a test can compare the bytes on disk with the job. The
 * caller's saving flag ties saves together: it stays set after a success, is clear after a
 * failure, and blocks further saves while set.
 */
#include "editors/TextEditorSave.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/TransferQueueServices.h"
#include "editors/EditFileView.h"
#include "editors/EditStateRecord.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using platform::Sandbox;
using platform::UserDefaults;

// Records every argument of an upload, the login included.
class UploadJournal : public test::RecordingTransferQueue {
public:
    // Joins the arguments with single spaces in the order of the parameters. clean and kick add
    // their word only when true, so a job without them ends at the local path.
    int addBatchItemAction(TransferAction action, const std::string& name, const std::string& folder, int64_t size,
                           const std::string& server, int port, const std::string& user, const std::string& password,
                           const std::string& protocol, const std::string& local, bool clean, bool kick) override {
        record(std::to_string(static_cast<int>(action)) + " " + name + " " + folder + " " + std::to_string(size) + " " +
               server + " " + std::to_string(port) + " " + user + " " + password + " " + protocol + " " + local +
               (clean ? " clean" : "") + (kick ? " kick" : ""));
        // A fixed key, so that a test can see the queue's return value come out as the result's
        // queuedKey.
        return 7;
    }
    // Queuing an upload does not add to this list. A test that needs a copy to count as still
    // waiting fills queuedFiles itself.
    std::vector<std::string> localFilesOfQueuedJobs() override { return queuedFiles; }
    std::vector<std::string> queuedFiles;
};

class TextEditorSaveTest : public test::SandboxTest {
protected:
    // Describes a download: its temporary copy in tmp/dl, the server folder it came from and the
    // login. The password goes in scrambled, so a job that shows s3cret proves that save
    // unscrambled it.
    TextEditorSave::Target serverFile(const std::string& protocol, const std::string& port = "") {
        TextEditorSave::Target t;
        t.savePath = (Sandbox::tmp() / "dl" / "index.html").string();
        t.textFileName = "index.html";
        t.directory = "/www";
        t.server = "ftp.example.com";
        t.user = "ann";
        t.scrambledPassword = myEncryptString1("s3cret");
        t.protocol = protocol;
        t.port = port;
        return t;
    }
    UploadJournal queue;
};

TEST_F(TextEditorSaveTest, AServerFileIsWrittenThenQueuedBackTheWayItCame) {
    struct Case {
        const char* protocol;
        const char* port;
        const char* job;
    };
    // The sftp job has action 31 where ftp and ftps have 3. An empty port becomes 0, and the size
    // is given as 0 although six bytes are written. Each string ends in a space because the copy's
    // path is appended to it below.
    const Case cases[] = {
        {"ftp", "", "3 index.html /www 0 ftp.example.com 0 ann s3cret ftp "},
        {"ftps", "2121", "3 index.html /www 0 ftp.example.com 2121 ann s3cret ftps "},
        {"sftp", "2222", "31 index.html /www 0 ftp.example.com 2222 ann s3cret sftp "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        queue.clear();
        auto target = serverFile(c.protocol, c.port);
        TextEncodingState state;
        // Code 4 is UTF-8, so the two bytes of the é must reach the disk unchanged.
        state.useEncoding = 4;
        // Fresh for each row: a successful save leaves the flag set, and the next row would get
        // AlreadySaving.
        bool saving = false;
        auto r = TextEditorSave::save(target, "caf\xC3\xA9\n", state, 2, true, saving);
        EXPECT_EQ(r.outcome, TextEditorSave::Outcome::Saved);
        EXPECT_EQ(r.queuedKey, 7);
        EXPECT_TRUE(r.alertTitle.empty());
        EXPECT_EQ(test::readFile(target.savePath), "caf\xC3\xA9\n");
        EXPECT_EQ(queue.calls(), std::vector<std::string>{std::string(c.job) + target.savePath + " clean kick"});
    }
}

TEST_F(TextEditorSaveTest, SaveAndCloseTwiceSavesOnceAndSaveAgainUploadsAgain) {
    auto target = serverFile("ftp");
    TextEncodingState state;
    bool saving = false;
    ASSERT_EQ(TextEditorSave::save(target, "a", state, 2, true, saving).outcome, TextEditorSave::Outcome::Saved);
    // "Save & Close": the guard stays set, the second tap does nothing.
    EXPECT_EQ(TextEditorSave::save(target, "a", state, 2, true, saving).outcome, TextEditorSave::Outcome::AlreadySaving);
    EXPECT_EQ(queue.calls().size(), 1u);
    // "Save" clears the guard: the next save writes and uploads again.
    saving = false;
    fs::remove(target.savePath);  // the finished upload cleaned its copy
    // With the copy gone, save has to create the file anew and may not rely on finding one.
    EXPECT_EQ(TextEditorSave::save(target, "ab", state, 2, true, saving).outcome, TextEditorSave::Outcome::Saved);
    EXPECT_EQ(test::readFile(target.savePath), "ab");
    EXPECT_EQ(queue.calls().size(), 2u);
}

// The bool before the saving flag tells whether the text has reached the view. When it is false,
// save refuses before it changes anything: the old bytes stay, no job is queued and the flag stays
// clear. The choice rests on this argument and not on the words of the text.
TEST_F(TextEditorSaveTest, TextNotYetDisplayedIsNeverSavedButLoremIpsumIs) {
    auto target = serverFile("ftp");
    test::writeFile(target.savePath, "old");
    TextEncodingState state;
    bool saving = false;
    auto r = TextEditorSave::save(target, "", state, 2, false, saving);
    EXPECT_EQ(r.outcome, TextEditorSave::Outcome::NotDisplayed);
    EXPECT_EQ(r.alertTitle, "File Save Error");
    EXPECT_NE(r.alertMessage.find("preventing the file from being saved correctly"), std::string::npos);
    EXPECT_EQ(test::readFile(target.savePath), "old");
    EXPECT_FALSE(saving);
    EXPECT_TRUE(queue.calls().empty());
    // A file that happens to begin with the placeholder's words is an ordinary text.
    EXPECT_EQ(TextEditorSave::save(target, "Lorem ipsum dolor sit amet", state, 2, true, saving).outcome,
              TextEditorSave::Outcome::Saved);
    EXPECT_EQ(test::readFile(target.savePath), "Lorem ipsum dolor sit amet");
}

TEST_F(TextEditorSaveTest, AFailedWriteQueuesNothingAndLetsTheUserTryAgain) {
    // A plain file where the copy's folder should be: no write can succeed, even as root.
    auto target = serverFile("ftps");
    test::writeFile(Sandbox::tmp() / "dl", "not a folder");
    TextEncodingState state;
    bool saving = false;
    auto r = TextEditorSave::save(target, "edited", state, 2, true, saving);
    EXPECT_EQ(r.outcome, TextEditorSave::Outcome::WriteFailed);
    EXPECT_EQ(r.alertTitle, "File Save Error");
    // If the flag stayed set after a failure, the user's next try would end as AlreadySaving. The
    // second save of this test relies on it being clear.
    EXPECT_FALSE(saving);
    EXPECT_TRUE(queue.calls().empty());
    // The Saved Files copy of a download fails the same way: the server copy is not uploaded either.
    fs::remove(Sandbox::tmp() / "dl");
    // A download with a savedFilePath is written twice, to the temporary folder and to Saved
    // Files. The first can succeed now, so this failure comes from the second alone: "blocked" is
    // a plain file and cannot hold index.html.
    target.savedFilePath = (Sandbox::savedFiles() / "blocked" / "index.html").string();
    test::writeFile(Sandbox::savedFiles() / "blocked", "x");
    EXPECT_EQ(TextEditorSave::save(target, "edited", state, 2, true, saving).outcome,
              TextEditorSave::Outcome::WriteFailed);
    EXPECT_TRUE(queue.calls().empty());
}

TEST_F(TextEditorSaveTest, ASavedFileIsWrittenInPlaceOnly) {
    TextEditorSave::Target target;
    target.savedFile = true;
    target.savedFilePath = (Sandbox::savedFiles() / "notes.txt").string();
    test::writeFile(target.savedFilePath, "old\r\n");
    TextEncodingState state;
    state.useEncoding = 4;
    // Makes save turn LF back into CR LF: the seven bytes of "one\ntwo" are written as eight.
    state.wasCRLF = true;
    bool saving = false;
    EXPECT_EQ(TextEditorSave::save(target, "one\ntwo", state, 0, true, saving).outcome, TextEditorSave::Outcome::Saved);
    EXPECT_EQ(test::readFile(target.savedFilePath), "one\r\ntwo");
    EXPECT_TRUE(queue.calls().empty());
}

// What another program put in a Saved File's place while it was open: the save never writes
// outside Documents, a folder at the name or a way that leads out fails the save (told, the
// folder as it was), and nothing waits on a named pipe.
TEST_F(TextEditorSaveTest, ASaveNeverGoesThroughWhatAnotherProgramPutInTheFilesPlace) {
    using O = TextEditorSave::Outcome;
    const fs::path outside = Sandbox::home() / "outside", folder = Sandbox::savedFiles() / "docs";
    const fs::path file = folder / "notes.txt";
    struct Row {
        const char* what;
        std::function<void()> make;
        O outcome;
    };
    // Each row puts something else in the way of notes.txt. A link or a pipe at the name itself is
    // replaced by a regular file, and the save succeeds. A folder at the name, or a link in place
    // of the parent folder, must fail the save, since writing there would mean destroying a folder
    // or landing in "outside".
    const std::vector<Row> rows = {
        {"the file a link leading out", [&] { fs::create_symlink(outside / "kept.txt", file); }, O::Saved},
        {"the file a link to a name outside", [&] { fs::create_symlink(outside / "made.txt", file); }, O::Saved},
        {"the file a folder", [&] { test::writeFile(file / "inner.txt", "inner"); }, O::WriteFailed},
        {"the file a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, O::Saved},
        {"its folder a link leading out",
         [&] {
             // The loop has already made this folder, and a link cannot be created over an
             // existing name.
             fs::remove_all(folder);
             fs::create_directory_symlink(outside, folder);
         },
         O::WriteFailed},
    };
    // The path is reached in two ways: as the edited file itself, without a server, and as the
    // second copy of a download, where a failure must also hold back the upload.
    for (const bool savedFile : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (savedFile ? ", a Saved File" : ", a download's Saved Files copy"));
            std::error_code ec;
            // Clears what the row before left, links and pipes included. remove_all deletes a link
            // without following it.
            fs::remove_all(Sandbox::savedFiles(), ec);
            fs::remove_all(outside, ec);
            test::writeFile(outside / "kept.txt", "outside bytes");
            // Written and removed again so that the folder exists while the name is free for the
            // row to fill.
            test::writeFile(file, "old");
            fs::remove(file);
            row.make();
            queue.clear();
            auto target = savedFile ? TextEditorSave::Target{} : serverFile("ftp");
            target.savedFile = savedFile;
            target.savedFilePath = file.string();
            TextEncodingState state;
            bool saving = false;
            const auto result = TextEditorSave::save(target, "edited", state, 2, true, saving);
            EXPECT_EQ(result.outcome, row.outcome);
            // With -A hidden names are listed too, so a file made through a link, such as
            // made.txt, or a leftover under a dotted name would show up.
            EXPECT_EQ(test::commandOutput("ls -A '" + outside.string() + "'"), "kept.txt\n");
            EXPECT_EQ(test::readFile(outside / "kept.txt"), "outside bytes");
            if (row.outcome == O::Saved) {
                // symlink_status looks at the name itself. A check that followed links would also
                // accept a link to a regular file.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file, ec)));
                EXPECT_EQ(test::readFile(file), "edited");
            } else {
                EXPECT_EQ(result.alertTitle, "File Save Error");
                EXPECT_TRUE(queue.calls().empty());
            }
        }
    }
    std::error_code ec;
    // The last row leaves "docs" as a link to "outside", which is taken away here.
    fs::remove_all(Sandbox::savedFiles(), ec);
}

// Windows-1252 has no Cyrillic, so these three letters, six bytes in UTF-8, cannot be written in
// it. The outcome is still Saved although there is an alert, so a caller must judge success by the
// outcome and not by an empty title.
TEST_F(TextEditorSaveTest, TextTheEncodingCannotHoldIsSavedAsUTF8WithANotice) {
    TextEditorSave::Target target;
    target.savedFile = true;
    target.savedFilePath = (Sandbox::savedFiles() / "ru.txt").string();
    TextEncodingState state;
    state.useEncoding = 12;  // Windows-1252
    bool saving = false;
    auto r = TextEditorSave::save(target, "\xD0\x9F\xD1\x80\xD0\xB8", state, 2, true, saving);
    EXPECT_EQ(r.outcome, TextEditorSave::Outcome::Saved);
    EXPECT_TRUE(r.fellBackToUTF8);
    EXPECT_FALSE(r.alertTitle.empty());
    // save changes the caller's state, so a later save with it starts from UTF-8.
    EXPECT_EQ(state.useEncoding, 4u);
    EXPECT_EQ(test::readFile(target.savedFilePath), "\xD0\x9F\xD1\x80\xD0\xB8");
}

TEST_F(TextEditorSaveTest, DiscardDeletesOnlyATemporaryCopyAndClearsTheRecords) {
    auto& s = UserDefaults::standard();
    auto target = serverFile("ftp");
    test::writeFile(target.savePath, "copy");
    // Written under number 2, the same number that discard gets below to find the record it
    // clears.
    EditStateRecord::write(2, {"h", "u", "p", "/www", "index.html", target.savePath, "ftp", ""});
    s.setObject("/somewhere", "EditingFTPFile");
    s.setObject("ann", "EditingUserName");
    TextEditorSave::discard(target, target.savePath, 2);
    EXPECT_FALSE(fs::exists(target.savePath));
    EXPECT_FALSE(EditStateRecord::read(2));
    EXPECT_EQ(s.stringForKey("EditingFTPFile"), "");
    EXPECT_EQ(s.stringForKey("EditingUserName"), "");

    // A load path outside the temporary folder (a Saved File, a file named by a stale record) stays.
    const fs::path outside[] = {Sandbox::savedFiles() / "keep.html", Sandbox::tmp() / ".." / "keep2.html"};
    // The second path begins with the temporary folder's name but leads out of it through "..", so
    // comparing the start of the unresolved text would wrongly delete keep2.html.
    for (const auto& path : outside) {
        test::writeFile(path, "mine");
        TextEditorSave::discard(target, path.string(), 0);
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // A Saved File's own discard touches nothing.
    TextEditorSave::Target saved;
    // This file does lie in the temporary folder, where a download's copy would be deleted. The
    // savedFile flag alone keeps it.
    saved.savedFile = true;
    test::writeFile(Sandbox::tmp() / "t.txt", "x");
    TextEditorSave::discard(saved, (Sandbox::tmp() / "t.txt").string(), 0);
    EXPECT_TRUE(fs::exists(Sandbox::tmp() / "t.txt"));
}

// Saved, then closed at once: the upload queued by the save still has to read the copy (and
// removes it once it has sent it).
TEST_F(TextEditorSaveTest, DiscardKeepsTheCopyAQueuedUploadStillNeeds) {
    auto target = serverFile("ftp");
    test::writeFile(target.savePath, "saved");
    // The same file as savePath, spelt with an extra "." in the middle. The paths must be compared
    // in a normal form, or the copy would be deleted before the upload has read it.
    queue.queuedFiles = {(Sandbox::tmp() / "dl" / "." / "index.html").string()};
    TextEditorSave::discard(target, target.savePath, 0);
    EXPECT_EQ(test::readFile(target.savePath), "saved");
    // With no job waiting the same call deletes the copy, so the queue was the only thing that
    // kept it.
    queue.queuedFiles.clear();
    TextEditorSave::discard(target, target.savePath, 0);
    EXPECT_FALSE(fs::exists(target.savePath));
}

TEST_F(TextEditorSaveTest, AReloadThatCannotDecodeKeepsWhatIsShown) {
    // Latin-1 "é" read as UTF-8 is not text: nothing, rather than an empty editor that would save.
    EXPECT_FALSE(TextEditorSave::reload("caf\xE9", 4, false));
    // Code 5 accepts the byte E9, and the text comes back as UTF-8: four bytes in, five out.
    auto latin = TextEditorSave::reload("caf\xE9", 5, false);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->text, "caf\xC3\xA9");
    EXPECT_EQ(latin->state.useEncoding, 5u);
    // An empty file reloads as empty.
    auto empty = TextEditorSave::reload("", 4, false);
    // The result must hold a value here, because an empty optional means that the bytes could not
    // be decoded.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
}

// A reload keeps the line endings the file had when the editor opened it, whatever the file
// holds when it is read again: the editor hands the first load's on, and the save writes them.
TEST_F(TextEditorSaveTest, AReloadKeepsTheLineEndingsOfTheFirstLoad) {
    test::RecordingLocalFileServices savedFiles;
    // Four runs, pairing each first ending with each later one. For example the file is opened as
    // "x\r\ny" and then replaced by "a\nb": wasCRLF must stay true although the new bytes have no
    // CR.
    for (bool wasCRLF : {false, true}) {
        for (const char* bytes : {"a\nb", "a\r\nb"}) {
            SCOPED_TRACE(std::string(bytes) + (wasCRLF ? " after CR LF" : " after LF"));
            const fs::path file = scratch_.path() / "lines.txt";
            test::writeFile(file, wasCRLF ? "x\r\ny" : "x\ny");
            auto editor = std::make_shared<EditFileView>(file.string());
            editor->textFileName_ = "lines.txt";
            editor->editingSavedFile = true;
            editor->editingSavedFilePath_ = file.string();
            auto nav = std::make_shared<platform::UINavigationController>(std::make_shared<platform::UIViewController>());
            nav->pushViewController(editor, false);
            editor->view();
            ASSERT_EQ(editor->encodingState().wasCRLF, wasCRLF);
            // Replaced only after the first load has been checked, so that the reload meets bytes
            // the editor has not seen.
            test::writeFile(file, bytes);
            editor->reloadWithEncoding(5);
            EXPECT_EQ(editor->encodingState().useEncoding, 5u);
            EXPECT_EQ(editor->encodingState().wasCRLF, wasCRLF);
            // The view holds LF alone for both inputs; the ending survives only in wasCRLF, which
            // save uses when it writes.
            EXPECT_EQ(editor->theText()->text(), "a\nb");
        }
    }
}

}  // namespace
}  // namespace tw
