#include "Logging/LogFileBackend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

namespace Logging {
namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Why a path that open refused is no log file; errno's own words for other failures.
std::string refusal(int error) {
    switch (error) {
    case ELOOP:
        return "a link, not followed";
    case ENXIO:  // a FIFO without a reader, a socket, a device without a driver
        return "not a regular file";
    default:
        return errorText(error);
    }
}

}  // namespace

LogFileBackend::LogFileBackend(const std::string& fileNamePattern) {
    const boost::filesystem::path pattern(fileNamePattern);
    m_strFolder = boost::filesystem::absolute(pattern.parent_path()).string();
    m_strNamePattern = pattern.filename().string();
}

LogFileBackend::~LogFileBackend() {
    closeFile();
}

// The date fields are filled in as the logging library fills them in its own file names.
std::string LogFileBackend::currentName() const {
    boost::posix_time::time_facet facet(1u);  // owned here, not by a locale
    facet.format(m_strNamePattern.c_str());
    std::ostringstream name;
    facet.put(std::ostreambuf_iterator<char>(name), name, name.fill(),
              boost::posix_time::microsec_clock::local_time());
    return name.good() ? name.str() : m_strNamePattern;
}

int LogFileBackend::openFolder() const {
    // The folders above the log folder are the administrator's: made when missing and taken as they are.
    // The log folder is made in the one opened above it and not followed when it is a link.
    const boost::filesystem::path folder(m_strFolder);
    const std::string above = folder.has_parent_path() ? folder.parent_path().string() : "/";
    boost::filesystem::create_directories(above);
    const int parent = ::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        throw std::runtime_error("log folder " + m_strFolder + " refused: " + errorText(errno));
    const std::string name = folder.filename().string();
    // EEXIST is also what a link of that name gives; it is refused below.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        ::close(parent);
        throw std::runtime_error("log folder " + m_strFolder + " refused: " + errorText(error));
    }
    const int dir = ::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(parent);
    if (dir < 0)
        throw std::runtime_error("log folder " + m_strFolder + " refused: " + errorText(openError));
    struct stat info {};
    if (::fstat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) {
        ::close(dir);
        throw std::runtime_error("log folder " + m_strFolder + " refused: " +
                                 (S_ISLNK(info.st_mode) ? refusal(ELOOP) : "not a folder"));
    }
    return dir;
}

void LogFileBackend::openFile() {
    const std::string name = currentName();
    const std::string path = m_strFolder + "/" + name;
    const int dir = openFolder();
    // Non-blocking: a FIFO without a reader fails at once instead of waiting for one.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0666);
    const int openError = errno;
    ::close(dir);
    if (fd < 0)
        throw std::runtime_error("log file " + path + " refused: " + refusal(openError));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error("log file " + path + " refused: not a regular file");
    }
    m_fd = fd;
    m_file = {info.st_dev, info.st_ino};
    m_written = 0;
}

void LogFileBackend::closeFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_written = 0;
}

bool LogFileBackend::fileDeleted() const {
    struct stat info {};
    // A failed fstat is no answer: the write that follows tells what is wrong with the descriptor.
    return ::fstat(m_fd, &info) == 0 && info.st_nlink == 0;
}

void LogFileBackend::consume(const boost::log::record_view&, const std::string& line) {
    // The size is told by what went through this descriptor, as the logging library's own file sink
    // counts it; reopening the day's name for appending is all a rotation does.
    if (m_fd >= 0 && (m_written + line.size() >= kRotationSize || m_midnight() || fileDeleted()))
        closeFile();
    if (m_fd < 0)
        openFile();
    const std::string text = (m_cutFile == m_file ? "\n" : "") + line + '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (done > 0)
                m_cutFile = text[done - 1] == '\n' ? std::nullopt : std::optional<FileIdentity>(m_file);
            closeFile();
            throw std::runtime_error("writing the log file failed: " + errorText(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // Ended here, or in a file not opened again: a line cut short is ended at most once.
    m_cutFile.reset();
    m_written += text.size();
}

}  // namespace Logging
