// flashwell-pacing-bench: one interactive update of the emulated pedal in real time, on the
// system clock, with the real controller, model, downloader and link; the update is started
// as the window's button starts it, once the pedal has been found. Prints what the pedal
// received, in the form of flashwell-demo's report, for bench/pacing.sh.

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "emulator/EmulatedPedalLink.h"
#include "emulator/PedalReport.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "model/Model.h"

#include <cstdio>

namespace
{
    /** The controller, with the user's part played: "update" once the pedal is found. */
    class UserController final : public controller::Controller
    {
    public:
        void processMessage (message::BaseMessage* m) override
        {
            Controller::processMessage (m);

            if (m->type == message::MessageType::deviceFound)
                sendMessage (new message::UpdateRequest());
            else if (m->type == message::MessageType::deviceNotFound)
                finished = true;
            else if (m->type == message::MessageType::updateStatus)
                finished = true;
        }

        bool finished = false;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI runtime;

    emulator::EmulatedPedalLink link;
    FirmwareClass firmware;
    UserController controller;
    controller.requestQuit = [] {};

    {
        downloader::Downloader downloader (&controller, &link, false);
        model::Model model (&controller, &firmware);
        controller.model = &model;
        controller.downloader = &downloader;
        controller.start (1);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;

        while (! controller.finished && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        controller.model = nullptr;
        controller.downloader = nullptr;
    }

    // The pedal's own report, as flashwell-demo writes it, after the run's outcome.
    auto report = emulator::PedalReport::of (*link.pedal(), link.config());
    report.endedBy = "quit";
    std::printf ("result=%d\n%s", controller.getResult(), report.toText().toRawUTF8());
    return controller.finished && controller.getResult() == 0 ? 0 : 1;
}
