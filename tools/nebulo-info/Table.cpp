#include "tools/nebulo-info/Table.h"

#include "app/flow/NightTable.h"
#include "platform/Folders.h"
#include "platform/FrameList.h"
#include "platform/WorkerProcess.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace nebulo {

namespace {

// A worker's limits: far beyond any frame's needs (the largest sensors' frames take some hundreds
// of megabytes), there to end a runaway, not to judge a frame.
constexpr std::uint64_t kWorkerMemory = std::uint64_t{64} << 30;
constexpr std::chrono::minutes kFrameTime{30};

// A worker measures the frames it is sent, one row each.
void Measure(TWorkerSide& side)
{
    std::string path;
    while (side.Receive(path)) {
        TNightRow row;
        MeasureFrame(path, row);
        side.Send((row.shown ? "1" : "0") + row.file + '\0' + NightTableRow(row, '\t') + '\0' + NightTableRow(row, ','));
    }
}

struct Worker {
    std::unique_ptr<TWorkerProcess> process;
    void Start() { process = std::make_unique<TWorkerProcess>(4096, kWorkerMemory, Measure); }
};

} // namespace

std::vector<std::string> TableFrames(const std::vector<std::string>& paths)
{
    std::vector<std::string> frames;
    for (const std::string& path : paths) {
        TPathKind kind = TPathKind::File;
        if (PathKind(path, kind) == 0 && kind == TPathKind::Folder) {
            const std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
            for (const std::string& name : ListFrames(folder)) frames.push_back(folder + "/" + name);
        } else {
            frames.push_back(path);
        }
    }
    return frames;
}

int PrintNightTable(const std::vector<std::string>& frames, char separator, std::int32_t workerCount)
{
    std::cout << NightTableHeader(separator) << "\n" << std::flush;
    const bool progress = isatty(STDERR_FILENO) == 1;
    const std::size_t cores = workerCount > 0 ? static_cast<std::size_t>(workerCount) : std::max(1u, std::thread::hardware_concurrency());
    std::vector<Worker> workers(std::min(cores, std::max<std::size_t>(frames.size(), 1)));
    int status = 0;
    // Frame i goes to worker i % workers; each has one frame at a time, sent when its last row came.
    const auto send = [&](std::size_t i) {
        Worker& worker = workers[i % workers.size()];
        try {
            if (!worker.process) worker.Start();
            worker.process->Send(frames[i]);
        } catch (const WorkerFailure&) {
            worker.process.reset(); // told when its row is awaited
        }
    };
    for (std::size_t i = 0; i < frames.size() && i < workers.size(); ++i) send(i);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Worker& worker = workers[i % workers.size()];
        std::string answer;
        bool shown = false;
        std::string tsv, csv;
        try {
            if (!worker.process) throw WorkerFailure("could not be started");
            worker.process->Receive(answer, kFrameTime);
            const std::size_t first = answer.find('\0'), second = answer.find('\0', first + 1);
            shown = answer[0] == '1';
            tsv = answer.substr(first + 1, second - first - 1);
            csv = answer.substr(second + 1);
        } catch (const WorkerFailure& failure) {
            // The frame ended its worker (a library that crashed or looped on it): its row says so,
            // and a new worker takes the next frames.
            TNightRow row;
            row.file = frames[i];
            row.error = std::string("the measures of this file stopped: ") + failure.what();
            tsv = NightTableRow(row, '\t');
            csv = NightTableRow(row, ',');
            worker.process.reset();
        }
        if (!shown) status = 1;
        if (progress) std::cerr << "\r\033[K" << std::flush;
        std::cout << (separator == ',' ? csv : tsv) << "\n" << std::flush;
        if (progress) std::cerr << "nebulo-info: " << i + 1 << " of " << frames.size() << " frames measured" << std::flush;
        if (i + workers.size() < frames.size()) send(i + workers.size());
    }
    if (progress) std::cerr << "\r\033[K" << std::flush;
    return status;
}

} // namespace nebulo
