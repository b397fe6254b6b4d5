/*
 * Checks PacketProcessor, which takes a whole packet, checks its header and hands the handler
 * registered for the packet type the body as a RequestStream, a reply buffer and the 16-byte
 * request id. process returns the type for packets that reach a handler or fail only on version,
 * and 0 for packets that are empty, of the wrong size or of an unknown type. It logs each
 * rejection, refusal or exception, and leaves the reply empty in those cases. One mock handler
 * serves RESET_DATA and DUMP_STOCK, and each test reads the log messages it caused.
 */
#include "packets/PacketProcessor.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packets/PacketTypes.h"
#include "packets/RequestReaders.h"
#include "packets/RequestRefused.h"
#include "support/LogMessages.h"
#include "support/WireWriter.h"

namespace {

using Packets::PacketProcessor;
using Packets::RequestStream;
using testing::_;
using testing::ElementsAre;
using testing::Invoke;
using wiretest::makePacket;
using Bytes = std::vector<std::uint8_t>;

class MockHandler : public Handlers::BaseHandler {
public:
    MOCK_METHOD(void, handle, (RequestStream&, Bytes&, const Bytes&), (override));
};

class PacketProcessorTest : public testing::Test {
protected:
    // Drains the log before each test, so that logged() returns only that test's messages.
    void SetUp() override { testsupport::LogMessages::instance().take(); }

    std::vector<std::string> logged() { return testsupport::LogMessages::instance().take(); }

    std::shared_ptr<MockHandler> m_handler = std::make_shared<MockHandler>();
    // One mock serves both types; each expectation checks which id and body reach it.
    PacketProcessor m_processor{{{Packets::RESET_DATA, m_handler}, {Packets::DUMP_STOCK, m_handler}}};
    Bytes m_reply;
};

TEST_F(PacketProcessorTest, DispatchesBodyAndRequestIdToTheHandlerOfTheType) {
    const wiretest::RequestId id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes packet = makePacket(Packets::DUMP_STOCK, wiretest::WireWriter().str("IBM").data(), id);
    // The third argument has to equal the 16 id bytes exactly as written into the header.
    EXPECT_CALL(*m_handler, handle(_, _, Bytes(id.begin(), id.end())))
        .WillOnce(Invoke([](RequestStream& body, Bytes& reply, const Bytes&) {
            Logging::ClientText symbol;
            EXPECT_TRUE(Packets::readString(body, symbol));
            EXPECT_EQ(symbol, "IBM");
            // The body holds only the payload, because the header has already been consumed.
            EXPECT_EQ(body.remaining(), 0u);
            reply.assign({9, 9, 9});
        }));

    // process returns the DUMP_STOCK type, 2049, and the reply holds what the handler wrote.
    EXPECT_EQ(m_processor.process(packet, m_reply), 2049);
    EXPECT_EQ(m_reply, Bytes({9, 9, 9}));
    EXPECT_THAT(logged(), ElementsAre());
}

TEST_F(PacketProcessorTest, HeaderOnlyPacketReachesItsHandlerWithItsIdAndAnEmptyBody) {
    // The first and last id bytes are set, so both ends of the id are checked.
    const wiretest::RequestId id = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_CALL(*m_handler, handle(_, _, Bytes(id.begin(), id.end())))
        .WillOnce(Invoke([](RequestStream& body, Bytes&, const Bytes&) {
            EXPECT_EQ(body.remaining(), 0u);
            EXPECT_FALSE(body.failed());
        }));
    // A header-only RESET_DATA packet still reaches its handler and returns 2048.
    EXPECT_EQ(m_processor.process(makePacket(Packets::RESET_DATA, {}, id), m_reply), 2048);
    EXPECT_TRUE(m_reply.empty());
    EXPECT_THAT(logged(), ElementsAre());
}

TEST_F(PacketProcessorTest, PacketShorterThanTheHeaderKeepsItsMissingRequestIdZero) {
    Bytes packet = makePacket(Packets::RESET_DATA, {}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    // Cutting the packet to 20 bytes leaves 8 of the id's 16 bytes, since the id starts at byte
    // 12; the size field at offset 8 is set to 20 so the size check passes, and the missing bytes
    // reach the handler as zeros.
    packet.resize(20);
    wiretest::placeAt<std::uint32_t>(packet, 8, 20);
    const Bytes partialId = {7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_CALL(*m_handler, handle(_, _, partialId)).WillOnce(Invoke([](RequestStream& body, Bytes&, const Bytes&) {
        EXPECT_EQ(body.remaining(), 0u);
    }));
    EXPECT_EQ(m_processor.process(packet, m_reply), 2048);
}

TEST_F(PacketProcessorTest, RejectedPacketsAreLoggedAndNotHandled) {
    EXPECT_CALL(*m_handler, handle(_, _, _)).Times(0);

    // An empty packet returns 0 and logs nothing.
    EXPECT_EQ(m_processor.process({}, m_reply), 0);
    EXPECT_THAT(logged(), ElementsAre());

    // Version 7 is logged and skipped, yet process still returns the type, 2048.
    EXPECT_EQ(m_processor.process(makePacket(Packets::RESET_DATA, {}, {}, 7), m_reply), 2048);
    EXPECT_THAT(logged(),
                ElementsAre("error: unsupported version of protocol (7), current version is (8), packet skipped"));

    Bytes packet = makePacket(Packets::RESET_DATA, Bytes(68, 0));
    // The size field says 100, but the packet is 28 header bytes plus 68 body bytes, 96 in all.
    wiretest::placeAt<std::uint32_t>(packet, 8, 100);
    EXPECT_EQ(m_processor.process(packet, m_reply), 0);
    EXPECT_THAT(logged(), ElementsAre("error: packet size != stream size, (100!=96"));

    // Too short for the size field: it stays 0.
    packet = makePacket(Packets::RESET_DATA, {});
    packet.resize(8);
    EXPECT_EQ(m_processor.process(packet, m_reply), 0);
    EXPECT_THAT(logged(), ElementsAre("error: packet size != stream size, (0!=8"));

    // An unknown type is logged with its number, and process returns 0.
    EXPECT_EQ(m_processor.process(makePacket(Packets::TEST_PACKET, {}), m_reply), 0);
    EXPECT_THAT(logged(), ElementsAre("error: unknown packet type received, packetType:9999"));

    EXPECT_TRUE(m_reply.empty());
}

TEST_F(PacketProcessorTest, FailedHandlerSendsNoReply) {
    EXPECT_CALL(*m_handler, handle(_, _, _))
        .WillOnce(Invoke([](RequestStream&, Bytes& reply, const Bytes&) {
            // The 40 bytes the handler wrote before throwing are cleared from the reply.
            reply.assign(40, 0);
            throw std::runtime_error("m_pfDumpStock is null");
        }))
        .WillOnce(Invoke([](RequestStream&, Bytes& reply, const Bytes&) {
            reply.assign(40, 0);
            throw 42;
        }));

    EXPECT_EQ(m_processor.process(makePacket(Packets::DUMP_STOCK, {}), m_reply), 2049);
    EXPECT_TRUE(m_reply.empty());
    // A standard exception is logged as an error with its message; a thrown value of any other
    // type is logged as fatal.
    EXPECT_THAT(logged(), ElementsAre("error: PacketProcessor has cought exception:m_pfDumpStock is null"));

    EXPECT_EQ(m_processor.process(makePacket(Packets::DUMP_STOCK, {}), m_reply), 2049);
    EXPECT_TRUE(m_reply.empty());
    EXPECT_THAT(logged(), ElementsAre("fatal: PacketProcessor has cought unknown exception"));
}

TEST_F(PacketProcessorTest, BodyThatEndsInsideAFieldIsLogged) {
    EXPECT_CALL(*m_handler, handle(_, _, _)).WillOnce(Invoke([](RequestStream& body, Bytes&, const Bytes&) {
        Logging::ClientText symbol = "kept";
        EXPECT_FALSE(Packets::readString(body, symbol));
        EXPECT_EQ(symbol, "kept");
    }));
    // Claims a 4 GiB symbol in a 34-byte packet.
    EXPECT_EQ(m_processor.process(makePacket(Packets::DUMP_STOCK, wiretest::WireWriter().u32(0xFFFFFFFF).u16(0).data()),
                                  m_reply),
              2049);
    // The handler's readString fails and leaves the symbol unchanged, and the processor logs a
    // warning naming the type.
    EXPECT_THAT(logged(), ElementsAre("warning: packet body ended inside a field, packetType:2049"));
}

// A refusal is one line that names the request type and what the handler said of the field; a parse
// stopped by a refusal is not also reported as a body that ended inside a field.
TEST_F(PacketProcessorTest, RefusalIsOneLineNamingTheRequestAndNoReply) {
    EXPECT_CALL(*m_handler, handle(_, _, _))
        .WillOnce(Invoke([](RequestStream& body, Bytes& reply, const Bytes&) {
            // Refusing the stream and then throwing RequestRefused gives one error line with the
            // type's name and the message, and the 40 reply bytes are cleared.
            reply.assign(40, 0);
            body.refuse();
            throw Packets::RequestRefused("tree steps 0 outside 1 to 10000");
        }))
        .WillOnce(Invoke([](RequestStream& body, Bytes&, const Bytes&) {
            std::uint32_t steps = 0;
            EXPECT_TRUE(Packets::readDword(body, steps));
            // refuse() marks the stream failed, so later reads fail; with no refusal thrown,
            // nothing is logged, not even the warning about a body ending inside a field.
            body.refuse();
            EXPECT_TRUE(body.failed());
            EXPECT_FALSE(Packets::readDword(body, steps));
        }))
        .WillOnce(Invoke([](RequestStream& body, Bytes&, const Bytes&) {
            Logging::ClientText symbol;
            // The length 5 has no bytes after it, so readString fails and refuseIfBodyEnded turns
            // that failure into a refusal.
            Packets::refuseIfBodyEnded(Packets::readString(body, symbol));
        }));

    EXPECT_EQ(m_processor.process(makePacket(Packets::DUMP_STOCK, {}), m_reply), 2049);
    EXPECT_TRUE(m_reply.empty());
    EXPECT_THAT(logged(), ElementsAre("error: DUMP_STOCK refused: tree steps 0 outside 1 to 10000"));

    EXPECT_EQ(m_processor.process(makePacket(Packets::RESET_DATA, Bytes(8, 1)), m_reply), 2048);
    EXPECT_THAT(logged(), ElementsAre());

    EXPECT_EQ(m_processor.process(makePacket(Packets::RESET_DATA, wiretest::WireWriter().u32(5).data()), m_reply),
              2048);
    // The refusal is logged once as the body ending inside a field, with no separate warning.
    EXPECT_THAT(logged(), ElementsAre("error: RESET_DATA refused: the body ends inside a field"));
}

TEST(PacketTypeNames, NamesComeFromTheVocabularyOthersAreUnknown) {
    // Known numbers map to their names exactly as spelled in the vocabulary; any other number, up
    // to the largest u32, gives UNKNOWN.
    EXPECT_EQ(Packets::packetTypeName(0), "UNDEFINED_PACKET");
    EXPECT_EQ(Packets::packetTypeName(261), "RESULT_CALC_OPTIONS_THEOS_AND_GREEKS");
    EXPECT_EQ(Packets::packetTypeName(1794), "DOWNlOAD_VERSION");
    EXPECT_EQ(Packets::packetTypeName(9999), "TEST_PACKET");
    EXPECT_EQ(Packets::packetTypeName(1), "UNKNOWN");
    EXPECT_EQ(Packets::packetTypeName(0xFFFFFFFFu), "UNKNOWN");
}

}  // namespace
