/*
 * Runs each control request through the packet processor inside a bounded request log, then queues
 * the reply. Any exception from reading the header or from a handler is logged and ends the
 * connection, rather than leaving the worker.
 */
#include "server/ControlSession.h"

#include <exception>
#include <string>
#include <utility>

#include <boost/system/system_error.hpp>
#include <boost/thread/exceptions.hpp>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "Logging/RequestLog.h"
#include "packets/RequestHeader.h"

namespace Control {

session::session(boost::asio::io_context& io, Packets::PacketProcessor::HandlerTable handlers)
    : Network::SessionBase(io, Replies::writtenAtOnce), m_processor(std::move(handlers)) {}

session::~session() {
    // The worker uses the processor: finish while it exists.
    finish();
}

void session::processPacket(const PacketPtr& packet) {
    try {
        Packet reply;
        {
            // What the request writes to the log is bounded.
            const Logging::RequestLog requestLog(
                "control request type " +
                std::to_string(static_cast<std::int32_t>(Packets::readRequestHeader(*packet).type)));
            m_processor.process(*packet, reply);
        }
        // The reply is queued only after the processor returns and the request log scope has
        // closed; a request that throws queues nothing.
        queueReply(std::move(reply));
    } catch (const boost::thread_interrupted&) {
        LOG_SEV(error) << "thread is interrupted";
        disconnect();
    } catch (const boost::system::system_error& e) {
        LOG_SEV(error) << "exception in workerFunc, " << Logging::ClientTextView(e.what());
        disconnect();
    } catch (const std::exception& e) {
        LOG_SEV(error) << "exception in workerFunc, " << Logging::ClientTextView(e.what());
        disconnect();
    } catch (...) {
        LOG_SEV(error) << "exception in workerFunc";
        disconnect();
    }
}

}  // namespace Control
