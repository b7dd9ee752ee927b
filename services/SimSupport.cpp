#include "services/SimSupport.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "engine/Log.h"

namespace services::sim {

Courier::Courier(engine::Dispatcher& dispatcher, std::function<double()> realtime)
    : dispatcher_(dispatcher), realtime_(std::move(realtime)) {}

void Courier::Next(std::function<void()> task) { dispatcher_.Post(Guarded(std::move(task))); }

void Courier::After(double seconds, std::function<void()> task) {
    dispatcher_.PostAt(realtime_() + seconds, Guarded(std::move(task)));
}

std::function<void()> Courier::Guarded(std::function<void()> task) const {
    return [alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (!alive.expired()) task();
    };
}

void CompleteDependencyCheck(Courier& courier, Outcome outcome, std::function<void(DependencyStatus)> done) {
    if (outcome == Outcome::Never || !done) return;
    const DependencyStatus status =
        outcome == Outcome::Ok ? DependencyStatus::Available : DependencyStatus::UnavailableOther;
    courier.Next([done = std::move(done), status] { done(status); });
}

void AppendJsonLine(const std::filesystem::path& file, const nlohmann::ordered_json& record) {
    if (file.empty()) return;
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    // Opened per record so a crash loses at most the line being written.
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    if (!out) engine::LogWarning("Could not append to " + file.string());
}

}  // namespace services::sim
