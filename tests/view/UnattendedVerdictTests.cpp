// An unattended run's end as the person at the bench sees it: the real controller and the real
// window, the program's own quit (after which the message queue takes no more posts), and the
// window as it stands when the program ends. Each case runs in a process of its own.
#include "ViewFixture.h"

#include "controller/Controller.h"
#include "message/DownloaderInterface.h"
#include "message/ModelInterface.h"

using namespace message;
using namespace viewtest;

namespace
{
    struct Ending
    {
        const char* name;
        std::function<void (controller::ControllerIF&)> fromWorker; // what the downloader reports
        juce::String status;
        int exitCode;
    };

    const Ending endings[] = {
        { "success",
          [] (controller::ControllerIF& c) { c.sendMessage (new SVNUpdate (739, SVNUpdate::fromDevice)); },
          "Status: Firmware upgrade successful", 0 },
        { "wrong_revision",
          [] (controller::ControllerIF& c) { c.sendMessage (new SVNUpdate (738, SVNUpdate::fromDevice)); },
          "Status: Firmware upgrade failed. Please try again", -1 },
        { "never_comes_back", // the eighth failed search ends a hair above 1.0
          [] (controller::ControllerIF& c) {
              c.sendMessage (new ProgressUpdate (0.95));
              c.sendMessage (new ProgressUpdate (1.0000000000000002));
              c.sendMessage (new UpdateStatus (1));
          },
          "Status: Firmware upgrade failed. Please try again", -1 },
    };

    void PrintTo (const Ending& ending, std::ostream* out)
    {
        *out << ending.name;
    }

    /** How much of the last quarter of the bar's track is drawn on, as the window would show
        it: nothing while the bar stands at 60 %; JUCE draws a full bar striped over its whole
        length. The percentage text stays in the middle. */
    double drawnAtTheEnd (const juce::ProgressBar& bar)
    {
        auto& component = const_cast<juce::ProgressBar&> (bar);
        const auto image = component.createComponentSnapshot (component.getLocalBounds());
        const int y = image.getHeight() / 2;
        const int from = image.getWidth() * 3 / 4, to = image.getWidth() - 3;
        int drawn = 0;

        for (int x = from; x < to; ++x)
            if (image.getPixelAt (x, y) != juce::Colours::white)
                ++drawn;

        return drawn / double (to - from);
    }

    class UnattendedEnd : public ::testing::TestWithParam<Ending>
    {
    };
}

TEST_P (UnattendedEnd, ThePanelShowsTheVerdictAndTheWindowIsDrawnSoBeforeTheProgramEnds)
{
    const auto& ending = GetParam();

    controller::Controller controller;
    testsupport::Recorder<model::ModelInterface> model (&controller);
    testsupport::Recorder<downloader::DownloaderInterface> downloader (&controller);
    auto window = std::make_unique<view::MainUI> (&controller);
    int quits = 0;
    controller.requestQuit = [&quits] {
        ++quits;
        juce::MessageManager::getInstance()->stopDispatchLoop(); // what the application's quit does
    };
    controller.model = &model;
    controller.view = window.get();
    controller.downloader = &downloader;

    controller.start (0);
    controller.sendMessage (new SVNUpdate (739, SVNUpdate::fromImage)); // the model's answer
    controller.sendMessage (new DeviceFound ("Bramblet boot"));
    controller.sendMessage (new ProgressUpdate (0.6)); // the last image message is out
    ending.fromWorker (controller);

    juce::MessageManager::getInstance()->runDispatchLoop(); // returns at the quit, as the program's does

    ASSERT_GE (quits, 1);
    EXPECT_EQ (downloader.types(), std::vector<int> { MessageType::updateRequest });
    EXPECT_EQ (controller.getResult(), ending.exitCode);

    const auto& panel = window->getUpdater();
    const auto state = stateOf (panel);
    EXPECT_EQ (state.progress, 1.0);
    EXPECT_EQ (state.barValue, 1.0);
    EXPECT_EQ (state.status, ending.status);
    EXPECT_TRUE (state.updateEnabled);

    // No timer runs after the quit: the bar still shows where the transfer left it...
    EXPECT_EQ (drawnAtTheEnd (panel.getProgressBar()), 0.0);

    // ...until the window is drawn through the pause before the end: full.
    bool full = false;
    for (int i = 0; i < 100 && ! full; ++i)
    {
        window->drawNow();
        juce::Thread::sleep (10);
        full = drawnAtTheEnd (panel.getProgressBar()) > 0.2;
    }
    EXPECT_TRUE (full);
}

INSTANTIATE_TEST_SUITE_P (Endings, UnattendedEnd, ::testing::ValuesIn (endings),
                          [] (const auto& info) { return std::string (info.param.name); });
