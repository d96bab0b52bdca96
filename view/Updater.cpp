#include "view/Updater.h"

#include "message/Messages.h"
#include "view/ReadingOrder.h"

#include <cmath>

namespace view
{
    using namespace message;

    Updater::Updater (controller::ControllerIF* controllerToReportTo)
        : ViewInterface (controllerToReportTo)
    {
        // Made the desktop default so that the main window, already on the desktop, and every
        // help window opened later draw in the same style as the panel.
        juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        setLookAndFeel (&panelLook);
        setFocusContainerType (FocusContainerType::focusContainer); // screen readers read it in its own order

        updateButton = std::make_unique<juce::TextButton> ("update", "click here to update the product");
        addAndMakeVisible (*updateButton);
        updateButton->addListener (this);
        updateButton->setConnectedEdges (juce::Button::ConnectedOnLeft); // joined to the bar

        productLabel = std::make_unique<juce::Label> (juce::String(), "This software updater will update your Firmware");
        addAndMakeVisible (*productLabel);

        progress = 0.0;
        progressBar = std::make_unique<juce::ProgressBar> (progress);
        addAndMakeVisible (*progressBar);
        progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colours::white);
        progressBar->setTitle ("Update progress");

        progressLabel = std::make_unique<juce::Label> (juce::String(), "Update progress:");
        progressLabel->attachToComponent (progressBar.get(), false);
        progressLabel->setAccessible (false); // its words are the bar's title; read once, with the value

        helpButton = std::make_unique<juce::TextButton> ("Help", "click here to get help");
        addAndMakeVisible (*helpButton);
        helpButton->addListener (this);

        // The keyboard's way: "update" first, whatever the layout; only a key pressed on it
        // starts an update. A click leaves the focus where it was, so the ring shows only
        // for those who use the keyboard.
        updateButton->setExplicitFocusOrder (1);
        helpButton->setExplicitFocusOrder (2);

        for (auto* button : { updateButton.get(), helpButton.get() })
            button->setMouseClickGrabsKeyboardFocus (false);

        deviceLabel = std::make_unique<juce::Label>();
        addAndMakeVisible (*deviceLabel);
        deviceLabel->setText ("Device: ", juce::dontSendNotification);

        statusLabel = std::make_unique<juce::Label>();
        addAndMakeVisible (*statusLabel);
    }

    Updater::~Updater()
    {
        // The style object goes before the controls; the desktop must not keep drawing with it.
        if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == &lookAndFeel)
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);

        setLookAndFeel (nullptr);
    }

    void Updater::setAnnouncer (std::unique_ptr<Announcer> newAnnouncer)
    {
        announcer = std::move (newAnnouncer);
    }

    void Updater::resized()
    {
        const int width = getWidth();

        productLabel->setBounds (10, 15, width - 20, 50);
        helpButton->setBounds (width - 104, 2, 94, 30);
        deviceLabel->setBounds (10, productLabel->getBottom(), width - 20, 30);
        statusLabel->setBounds (10, deviceLabel->getBottom(), width - 20, 30);
        updateButton->setBounds (width - 104, statusLabel->getBottom() + 40, 94, 30);
        progressBar->setBounds (10, updateButton->getY(), width - 114, 30);
    }

    void Updater::buttonClicked (juce::Button* button)
    {
        if (button == updateButton.get())
        {
            // The bar starts over at once, before the controller has answered (or if it never does).
            progress = 0.0;
            announcedTenth = 0;
            post (controller, new UpdateRequest());
        }
        else if (button == helpButton.get())
        {
            post (controller, new HelpRequest());
        }
    }

    bool Updater::keyPressed (const juce::KeyPress& key)
    {
        // JUCE's buttons take Return; Space is the other key that presses a button.
        if (key != juce::KeyPress (juce::KeyPress::spaceKey))
            return false;

        for (auto* button : { updateButton.get(), helpButton.get() })
        {
            if (button->hasKeyboardFocus (false) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }
        }

        return false;
    }

    std::unique_ptr<juce::ComponentTraverser> Updater::createFocusTraverser()
    {
        // What the window says, then what can be done with it.
        return std::make_unique<ReadingOrder> (std::vector<juce::Component*> {
            productLabel.get(), deviceLabel.get(), statusLabel.get(), progressBar.get(), updateButton.get(), helpButton.get() });
    }

    bool Updater::showLine (juce::Label& line, const juce::String& text)
    {
        if (line.getText() == text)
            return false;

        line.setText (text, juce::dontSendNotification);

        // A line's accessible title and value are its text.
        if (auto* handler = line.getAccessibilityHandler())
        {
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
        }

        return true;
    }

    void Updater::announceProgress()
    {
        // Every tenth once: spoken at every message, the progress would drown everything else
        // for the whole transfer. A lower value is a new run, which counts again from there.
        const int tenth = juce::jlimit (0, 10, (int)std::floor (progress * 10.0 + 1.0e-9));

        if (tenth > announcedTenth)
            announcer->announce ("Update progress: " + juce::String (juce::roundToInt (progress * 100.0)) + "%", Announcer::Priority::medium);

        announcedTenth = tenth;
    }

    void Updater::processMessage (BaseMessage* message)
    {
        // The status line says how the update ends: it interrupts whatever is being read.
        const auto showStatus = [this] (const juce::String& text) {
            if (showLine (*statusLabel, "Status: " + text) && text.isNotEmpty())
                announcer->announce (statusLabel->getText(), Announcer::Priority::high);
        };

        const auto showDevice = [this] (const juce::String& text) {
            if (showLine (*deviceLabel, "Device: " + text) && text.isNotEmpty())
                announcer->announce (deviceLabel->getText(), Announcer::Priority::medium);
        };

        switch (message->type)
        {
            case MessageType::productInfoResponse:
                showLine (*productLabel, static_cast<ProductInfoResponse*> (message)->text);
                break;

            case MessageType::updateButtonEnable:
                updateButton->setEnabled (true);
                break;

            case MessageType::updateButtonDisable:
                updateButton->setEnabled (false);
                break;

            case MessageType::textMessage:
                showStatus (static_cast<TextMessage*> (message)->text);
                break;

            case MessageType::progressUpdate:
                // The last failed search ends a hair above 1.0 in double arithmetic, which
                // JUCE's bar would draw without its "100%".
                progress = juce::jmin (static_cast<ProgressUpdate*> (message)->value, 1.0);
                progressBar->repaint();
                announceProgress();
                break;

            case MessageType::deviceNotFound:
                showDevice ("Not found");
                break;

            case MessageType::deviceFound:
            {
                const auto& name = static_cast<DeviceFound*> (message)->name;
                showDevice (name);

                if (! name.containsIgnoreCase ("boot"))
                    showStatus ("Device is not in boot mode");

                break;
            }

            default:
                break;
        }
    }
}
