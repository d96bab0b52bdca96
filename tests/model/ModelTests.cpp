/*
 * Checks model::Model through ModelUnderTest, which posts requests built by factories, drains the
 * message pump and returns only the answers the RecordingController got for that batch. The
 * package tests walk the built-in image one message per NextPackageRequest and compare the joined
 * packages with the image bytes; an UpdateRequest rewinds that walk. The question tests check the
 * model id, SVN number, product and help answers, and that every other message type gets no
 * answer. HandMadeImage points the model at byte vectors the test owns, to cover other names and
 * truncated or empty images.
 */
#include "firmware/BuiltInImage.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "model/Model.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>

using namespace message;
using testsupport::Received;

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // The first and last messages of the built-in image as the model must hand them out; both are
    // 9 bytes and differ in a single byte.
    const Bytes updateBegin { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x51, 0x01, 0xf7 };
    const Bytes updateEnd { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x52, 0x01, 0xf7 };

    // The built-in image's number of messages, whichever release the build carries.
    const int messages = static_cast<int> (firmware::builtin::messageCount);
    // Index of the image's final message; one pass gives lastMessage + 1 packages, and that number
    // is every response's count.
    const size_t lastMessage = firmware::builtin::messageCount - 1;

    /** An image made by hand, over bytes the test owns. */
    class HandMadeImage final : public FirmwareBaseClass
    {
    public:
        // Keeps a pointer into bytes, so the vector must outlive the image and any model over it;
        // the name, version and revision go to the base class and feed the product line.
        explicit HandMadeImage (const Bytes& bytes, juce::String name = "Pedal", juce::String version = "0.1", int revision = 1)
            : FirmwareBaseClass (std::move (name), std::move (version), revision)
        {
            // An empty vector gives a null pointer with size 0, whatever data() returns for it;
            // the empty case in ImageTooShortForAHeaderGivesNoModelId runs on exactly this.
            data = bytes.empty() ? nullptr : bytes.data();
            size = static_cast<juce::int64> (bytes.size());
        }
    };

    /** A model over an image, reporting to a recording controller. */
    struct ModelUnderTest
    {
        // The controller is declared before the model, so it is built before the model gets a
        // pointer to it; the image is only borrowed and must outlive this object.
        explicit ModelUnderTest (FirmwareBaseClass& image) : model (&controller, &image) {}

        /** Posts the requests to the model and returns what it answered to them. */
        std::vector<Received> ask (const std::vector<std::function<BaseMessage*()>>& requests)
        {
            // Earlier answers stay in controller.received, so the slice starts at this size; with
            // 3 earlier answers and 2 new ones it returns elements 3 and 4.
            const auto before = controller.received.size();

            // Each factory is called once, giving a fresh message per request, posted in list
            // order, which is the order the tests expect answers in.
            for (auto& make : requests)
                model.sendMessage (make());

            testsupport::drain();
            return { controller.received.begin() + static_cast<long> (before), controller.received.end() };
        }

        std::vector<Received> askForPackages (int n)
        {
            // One factory copied n times, so n separate NextPackageRequest objects are posted in a
            // row.
            return ask (std::vector<std::function<BaseMessage*()>> (static_cast<size_t> (n), [] { return new NextPackageRequest(); }));
        }

        testsupport::RecordingController controller;
        model::Model model;
    };

    // No type check: callers either assert nextPackageResponse first or only posted package
    // requests.
    const NextPackageResponse& asPackage (const Received& r)
    {
        return *static_cast<const NextPackageResponse*> (r.object.get());
    }

    Bytes bytesOf (const NextPackageResponse& response)
    {
        // Copies the payload into Bytes so it compares with operator== against updateBegin,
        // updateEnd or slices of test bytes.
        return { response.data.begin(), response.data.end() };
    }

    Bytes imageBytes (FirmwareBaseClass& image)
    {
        // The whole image from getData() over getSize() bytes, to compare with the joined
        // packages.
        return { image.getData(), image.getData() + image.getSize() };
    }
}

TEST (ModelPackages, HandsOutTheImageMessageByMessageThenEmptyPackages)
{
    FirmwareClass firmware;
    ModelUnderTest m (firmware);

    // Two requests beyond the image's messages show that the model keeps answering after its last
    // message.
    const auto responses = m.askForPackages (messages + 2);
    ASSERT_EQ (responses.size(), lastMessage + 3);

    Bytes handedOut;

    for (size_t i = 0; i < responses.size(); ++i)
    {
        ASSERT_EQ (responses[i].type, MessageType::nextPackageResponse);
        const auto& r = asPackage (responses[i]);
        // Indexes keep counting past the end: with N messages the two extra responses carry N and
        // N + 1, while count stays N.
        EXPECT_EQ (r.index, i);
        EXPECT_EQ (r.count, lastMessage + 1);

        // First and last packages are 9 bytes, those between 599, those past the end empty; e.g. i
        // = lastMessage + 2 expects 0.
        const auto expectedLength = i == 0 || i == lastMessage ? 9 : (i < lastMessage ? 599 : 0);
        EXPECT_EQ (r.data.size(), expectedLength) << "package " << i;
        handedOut.insert (handedOut.end(), r.data.begin(), r.data.end());
    }

    EXPECT_EQ (bytesOf (asPackage (responses[0])), updateBegin);
    EXPECT_EQ (bytesOf (asPackage (responses[lastMessage])), updateEnd);
    // The empty trailing packages add nothing, so this holds only if the image is exactly the
    // begin, the 599-byte messages and the end, handed out in order.
    EXPECT_TRUE (handedOut == imageBytes (firmware)) << "the packages together are not the image";
}

TEST (ModelPackages, UpdateRequestRewindsInMidIteration)
{
    FirmwareClass firmware;
    ModelUnderTest m (firmware);

    // Stops after five packages, so the rewind happens away from both ends of the image.
    m.askForPackages (5);
    EXPECT_TRUE (m.ask ({ [] { return new UpdateRequest(); } }).empty()) << "a rewind answers nothing";

    // The whole image again, and then the end, exactly where it belongs.
    const auto responses = m.askForPackages (messages + 1);
    ASSERT_EQ (responses.size(), lastMessage + 2);
    // The rewind restarts at index 0 with the first message, not at package 5.
    EXPECT_EQ (asPackage (responses[0]).index, 0u);
    EXPECT_EQ (bytesOf (asPackage (responses[0])), updateBegin);
    EXPECT_EQ (asPackage (responses[1]).index, 1u);

    Bytes handedOut;

    for (size_t i = 0; i <= lastMessage; ++i)
        handedOut.insert (handedOut.end(), asPackage (responses[i]).data.begin(), asPackage (responses[i]).data.end());

    EXPECT_TRUE (handedOut == imageBytes (firmware));
    // After a rewound pass, the first package past the end has index lastMessage + 1 and is empty,
    // as on a fresh model.
    EXPECT_EQ (asPackage (responses[lastMessage + 1]).index, lastMessage + 1);
    EXPECT_TRUE (asPackage (responses[lastMessage + 1]).data.isEmpty());
}

TEST (ModelQuestions, AnswersEachRequestWhateverThePackagePosition)
{
    FirmwareClass firmware;
    ModelUnderTest m (firmware);
    m.askForPackages (3); // the model id must come from the image's start, not the read position

    struct Row
    {
        std::function<BaseMessage*()> request;
        std::function<BaseMessage*()> expectedAnswer; // null: no answer
    };

    // Each row pairs a request with the answer it must get; the response types and other
    // non-requests among them must get none.
    const std::vector<Row> rows {
        { [] { return new ModelIdRequest(); }, [] { return new ModelIdResponse (firmware::builtin::modelId); } },
        { [] { return new SVNNumberRequest(); }, [] { return new SVNUpdate (firmware::builtin::revision, 3); } },
        { [] { return new ProductInfoRequest(); },
          [] { return new ProductInfoResponse (juce::String ("This software updater will update your ") + firmware::builtin::product + " firmware to version " + firmware::builtin::version + " - R" + juce::String (firmware::builtin::revision)); } },
        { [] { return new HelpResponse ("help"); }, nullptr },
        { [] { return new CloseRequest(); }, nullptr },
        { [] { return new UpdateButtonEnable(); }, nullptr },
        { [] { return new NextPackageResponse (0, 1, {}); }, nullptr },
        { [] { return new SVNUpdate (739, 2); }, nullptr },
        { [] { return new DeviceFound ("Bramblet boot"); }, nullptr },
    };

    for (const auto& row : rows)
    {
        // Built outside the factory so its type can still be printed once the model has it; the
        // factory hands out this one object and so is called only once.
        auto* request = row.request();
        const auto type = request->type;
        const auto answers = m.ask ({ [request] { return request; } });

        if (row.expectedAnswer == nullptr)
        {
            EXPECT_TRUE (answers.empty()) << "type " << type;
            continue;
        }

        // Held in a Message::Ptr so reference counting frees the expected answer after the
        // comparison.
        const juce::Message::Ptr expected (row.expectedAnswer());
        ASSERT_EQ (answers.size(), 1u) << "type " << type;
        // equals compares the two messages' contents, as the answer and the expectation are always
        // separate objects.
        EXPECT_TRUE (static_cast<const BaseMessage*> (answers[0].object.get())->equals (*static_cast<const BaseMessage*> (expected.get())))
            << "type " << type;
    }
}

TEST (ModelQuestions, HelpTextIsTheUpdateProcedureByteForByte)
{
    const std::string expected =
        "Firmware Update Procedure. \nThe procedure requires a PC or Mac with a standard USB Interface and a 9V/100mA DC power supply. \n\nDo following steps before you start the firmware update application on your PC or Mac: \n 1. Unplug all cables from the pedal. \n 2. Remove the battery. \n 3. Connect the pedal to a PC or Mac with the USB cable. \n 4. Press and hold the footswitch on the pedal. \n 5. Insert a DC plug with 9V/100mA power supply. \n 6. Check that the LED on the pedal turns on with green light. \n 7. Release the footswitch. \n\nNow your PC or Mac will recognize the pedal which is ready to receive a new firmware: \n 8. Launch the firmware update application. \n 9. (STEP1) Select the pedal in the combo box (see note). \n10. (STEP2) Press the update button when it turns green. \n11. Wait for the progress bar to reach 100% and for the pedal to automatically restart. \n\nNote: You should select \"USB Audio Device\", if you use Windows XP.\n\n\nTrouble Shooting:\n - Please quit any MIDI related application on your PC or Mac.\n";
    // Pins the literal's length, so an accidental edit of the expected text fails here instead of
    // looking like a wrong answer from the model.
    ASSERT_EQ (expected.size(), 1019u);

    FirmwareClass firmware;
    ModelUnderTest m (firmware);
    const auto answers = m.ask ({ [] { return new HelpRequest(); } });

    ASSERT_EQ (answers.size(), 1u);
    ASSERT_EQ (answers[0].type, MessageType::helpResponse);
    EXPECT_EQ (static_cast<const HelpResponse*> (answers[0].object.get())->text.toStdString(), expected);
}

TEST (ModelQuestions, ProductLineNamesTheImageItDescribes)
{
    // Same shape as updateBegin but with 0x22 where the built-in header has 0x1a; the model id
    // answered below must come from that byte.
    const Bytes bytes { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x22, 0x51, 0x01, 0xf7 };
    HandMadeImage other (bytes, "Thornback", "2.3.45", 12);
    ModelUnderTest m (other);

    // Answers come back in request order: answers[0] is the product line, answers[1] the model id.
    const auto answers = m.ask ({ [] { return new ProductInfoRequest(); }, [] { return new ModelIdRequest(); } });

    ASSERT_EQ (answers.size(), 2u);
    // Built from this image's own name, version and revision, R12 here, not from the built-in
    // ones.
    EXPECT_EQ (static_cast<const ProductInfoResponse*> (answers[0].object.get())->text,
               "This software updater will update your Thornback firmware to version 2.3.45 - R12");
    EXPECT_EQ (static_cast<const ModelIdResponse*> (answers[1].object.get())->modelId, 0x22);
}

TEST (ModelBrokenImages, LastMessageWithoutF7EndsAtTheImageEnd)
{
    // Exactly as long as the image, so a read past its end is a heap overflow under the
    // address sanitizer, and otherwise shows as a longer last package.
    const Bytes bytes { 0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x51, 0x01, 0xf7,
                        0xf0, 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x52, 0x01 };
    HandMadeImage broken (bytes);
    ModelUnderTest m (broken);

    const auto responses = m.askForPackages (3);

    ASSERT_EQ (responses.size(), 3u);
    // Two messages are counted although the second has no closing 0xf7.
    EXPECT_EQ (asPackage (responses[0]).count, 2u);
    EXPECT_EQ (bytesOf (asPackage (responses[0])), updateBegin);
    // The second package runs from byte 9 to the image end, 8 bytes.
    EXPECT_EQ (bytesOf (asPackage (responses[1])), Bytes (bytes.begin() + 9, bytes.end()));
    // The third request is past the end and gets an empty package.
    EXPECT_TRUE (asPackage (responses[2]).data.isEmpty());
}

TEST (ModelBrokenImages, ImageTooShortForAHeaderGivesNoModelId)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        juce::uint32 packageCount;
    };

    // Both images are shorter than one 9-byte message: the empty one has no messages, the 3-byte
    // one a single message ending in 0xf7.
    const std::vector<Case> cases {
        { "no bytes at all", {}, 0 },
        { "one tiny message", { 0xf0, 0x00, 0xf7 }, 1 },
    };

    for (const auto& c : cases)
    {
        HandMadeImage image (c.bytes);
        ModelUnderTest m (image);

        // The model id is asked first; since the one answer is the package, the model id request
        // went unanswered.
        const auto answers = m.ask ({ [] { return new ModelIdRequest(); }, [] { return new NextPackageRequest(); } });

        ASSERT_EQ (answers.size(), 1u) << c.what;
        ASSERT_EQ (answers[0].type, MessageType::nextPackageResponse) << c.what;
        EXPECT_EQ (asPackage (answers[0]).count, c.packageCount) << c.what;
        // The package holds the image's bytes exactly: none for the empty image, all 3 for the
        // tiny one.
        EXPECT_EQ (bytesOf (asPackage (answers[0])), c.bytes) << c.what;
    }
}
