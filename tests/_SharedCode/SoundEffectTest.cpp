/*
 * Checks the life of a sound effect: loaded when played, freed when the play completes, and silent
 * when its file cannot be used. The sound files are made by sox, so the header reader meets real
 * data. Time is a manual clock that the tests move forward, and SystemSounds records what was
 * played and how many sounds are loaded. That record is global, so it is reset around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_SharedCode/SoundEffect.h"
#include "platform/Clock.h"
#include "platform/audio/SoundFile.h"
#include "platform/audio/SystemSounds.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

using platform::Clock;
using platform::SystemSounds;

class SoundEffectTest : public SandboxTest {
protected:
    // The clock is made manual before a test can play anything, so a completion comes due only
    // when advance() reaches it.
    void SetUp() override {
        SandboxTest::SetUp();
        SystemSounds::resetForTesting();
        Clock::useManual();
        click = (sounds.path() / "keypress.wav").string();
        // 0.25 s of a 440 Hz tone, made by a real audio tool.
        commandOutput("sox -n -r 22050 -c 1 -b 16 '" + click + "' synth 0.25 sine 440 2>&1");
        // Without this check, a machine lacking sox would fail later with misleading sound errors.
        ASSERT_TRUE(std::filesystem::exists(click)) << "sox is needed (scripts/setup --peers)";
    }
    void TearDown() override {
        SystemSounds::resetForTesting();
        SandboxTest::TearDown();
    }
    // Moving the clock makes the completion due; pumping the main queue afterwards lets it run
    // before the next check.
    void advance(double seconds) {
        Clock::advance(seconds);
        pumpMain();
    }
    ScratchDir sounds{"sounds"};
    std::string click;
};

TEST_F(SoundEffectTest, LoadsOnPlayPlaysOnceAtATimeAndFreesAfterEachPlay) {
    auto info = platform::SoundFileInfo::read(click);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->format, "WAVE");
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->sampleRate, 22050);
    EXPECT_NEAR(info->duration(), 0.25, 0.001);

    auto effect = SoundEffect::soundEffectWithContentsOfFile(click);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->soundID(), 0u);  // nothing loaded before the first play
    std::vector<SoundEffect*> completed;
    effect->setPlayCompleteTarget([&](SoundEffect* e) { completed.push_back(e); });

    // The tone lasts 0.25 s. At 0.2 s nothing may have completed, and at 0.3 s the one completion
    // must have arrived and the sound must be freed.
    effect->play();
    effect->play();  // during the play: ignored
    EXPECT_NE(effect->soundID(), 0u);
    EXPECT_TRUE(effect->playingNow());
    EXPECT_EQ(SystemSounds::played().size(), 1u);
    EXPECT_EQ(SystemSounds::played()[0].path, click);
    advance(0.2);
    EXPECT_TRUE(completed.empty());
    advance(0.1);
    EXPECT_EQ(completed, std::vector<SoundEffect*>{effect.get()});
    EXPECT_EQ(effect->soundID(), 0u);
    EXPECT_EQ(SystemSounds::loadedCount(), 0);

    effect->play();  // reloads the file
    EXPECT_NE(effect->soundID(), 0u);
    // Low memory is signalled in the middle of a play, so the ID must survive it and be cleared by
    // the normal completion.
    effect->lowMem();  // a running play keeps its sound until it completes
    EXPECT_NE(effect->soundID(), 0u);
    advance(0.3);
    EXPECT_EQ(completed.size(), 2u);
    EXPECT_EQ(effect->soundID(), 0u);
    EXPECT_EQ(SystemSounds::played().size(), 2u);

    effect->play();
    effect.reset();  // destroying it mid-play frees the sound and silences the completion
    EXPECT_EQ(SystemSounds::loadedCount(), 0);
    // Runs well past the end of the tone, so a completion left over from the destroyed effect
    // would raise the count above 2.
    advance(0.5);
    EXPECT_EQ(completed.size(), 2u);
}

TEST_F(SoundEffectTest, MissingOrBrokenFilesAreLoggedAndPlayNothing) {
    writeFile(sounds.path() / "broken.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
    writeFile(sounds.path() / "text.wav", "just some text, not a sound at all");
    // Thirty bytes end inside the WAV header, before any samples.
    writeFile(sounds.path() / "cut.wav", std::string(readFile(click)).substr(0, 30));
    // An empty path gives no effect at all, whereas a path to an unusable file gives an effect
    // that fails when played.
    EXPECT_EQ(SoundEffect::soundEffectWithContentsOfFile(""), nullptr);
    for (const std::string name : {"missing.wav", "broken.wav", "text.wav", "cut.wav"}) {
        // A new capture for each file keeps the log lines of one file from satisfying the checks
        // of the next.
        LogCapture log;
        std::string path = (sounds.path() / name).string();
        auto effect = SoundEffect::soundEffectWithContentsOfFile(path);
        ASSERT_TRUE(effect) << name;
        effect->play();
        EXPECT_FALSE(effect->playingNow()) << name;
        EXPECT_EQ(effect->soundID(), 0u);
        EXPECT_TRUE(log.contains("loading sound at path: " + path)) << name;
        if (name == "missing.wav") {
            EXPECT_TRUE(log.contains(path + " Not Found"));
        }
        effect->play();  // still nothing, still no abort
    }
    EXPECT_TRUE(SystemSounds::played().empty());

    // An AIFF from the same tool loads too.
    std::string aiff = (sounds.path() / "shift.aiff").string();
    // Uses another rate and two channels, so values left at those of the WAV file would be
    // noticed.
    commandOutput("sox -n -r 8000 -c 2 -b 16 '" + aiff + "' synth 0.5 sine 300 2>&1");
    auto info = platform::SoundFileInfo::read(aiff);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->format, "AIFF");
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->sampleRate, 8000);
    EXPECT_NEAR(info->duration(), 0.5, 0.001);
}

}  // namespace
}  // namespace tw::test
