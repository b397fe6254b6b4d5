/*
 * Deletes log files matching a pattern from the module's Logs folder once they were created more
 * than 20 UTC calendar days before today. The clock is injected, so the age test depends only on
 * m_now and each file's creation time. Every deletion goes through the folder handle opened first.
 */
#include "tasks/CleanLogsTask.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "platform/Files.h"
#include "service/ModuleInfo.h"

namespace tasks {

namespace {

const char* const kLogPattern = "Tesk*.log";
const long kKeptDays = 20;
const std::time_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of the time's UTC calendar date.
long utcDay(std::time_t time) {
    // Floors the division for times before 1970: time -1 gives -1/86400 = 0, minus 1, so day -1
    // rather than day 0.
    return static_cast<long>(time / kSecondsPerDay - (time % kSecondsPerDay < 0 ? 1 : 0));
}

}  // namespace

CleanLogsTask::CleanLogsTask(Clock now) : m_now(std::move(now)) {}

void CleanLogsTask::execute() {
    const std::string folder = g_strModuleDir + "/Logs";
    LOG_SEV(info) << "check logs: " << folder << "/" << kLogPattern;
    // Held open, and entered only when it is no link: the cleanup deletes in this folder and nowhere else.
    platform::CFolder logs;
    std::vector<platform::FoundFile> files;
    int error = logs.Open(g_strModuleDir, "Logs");
    if (!error)
        error = logs.FindFiles(kLogPattern, files);
    if (error) {
        // A missing Logs folder is not an error; there is simply nothing to clean.
        if (error != ENOENT)
            LOG_SEV(error) << "can't search log folder:" << folder << " " << static_cast<unsigned>(error);
        return;
    }
    const long today = utcDay(m_now());
    for (const auto& file : files) {
        // Whole days are compared: a file created on day 100 is kept through day 120 and deleted
        // from day 121, whatever the hour.
        if (today - utcDay(file.creationTime) <= kKeptDays)
            continue;
        const std::string path = folder + "/" + file.name;
        error = logs.DeleteFile(file.name);
        // The attempt is logged before its outcome; a failure adds an error line with the error
        // number.
        LOG_SEV(info) << "Delete log file:" << Logging::ClientTextView(path);
        if (error)
            LOG_SEV(error) << "can't delete log file:" << Logging::ClientTextView(path) << " " << static_cast<unsigned>(error);
    }
}

}  // namespace tasks
