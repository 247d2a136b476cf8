/*
 * Answers device opens, closes and port accesses from state set up in advance, and appends an
 * Event for what happened while logging is on. A port access goes to the attached device that
 * claims the port, or else to a stored byte. Public members take mutex_, apart from install and
 * installed, which share an atomic pointer; the private log and device_for rely on their caller
 * holding it. Devices are called with the lock held, so a PortDevice must not call back into the
 * same Machine.
 */
#include "machine.h"

#include <algorithm>
#include <atomic>

namespace tarvik {
namespace sim {

namespace {
// A borrowed pointer, null until install is called: the machine must outlive its use through
// installed().
std::atomic<Machine *> g_installed{nullptr};
}

void Machine::install(Machine *machine) { g_installed.store(machine); }
Machine *Machine::installed() { return g_installed.load(); }

void Machine::set_driver_present(bool present) {
    Held lock(mutex_);
    driver_present_ = present;
    // Ends a limit from lose_driver_after, which could otherwise still fail opens after the driver
    // is set present.
    limited_opens_ = false;
}

void Machine::lose_driver_after(unsigned opens) {
    Held lock(mutex_);
    driver_present_ = true;
    limited_opens_ = true;
    opens_left_ = opens;
}

void Machine::set_port(std::uint16_t port, std::uint8_t value) {
    Held lock(mutex_);
    latches_[port] = value;
}

void Machine::attach(PortDevice *device) {
    Held lock(mutex_);
    devices_.push_back(device);
}

void Machine::detach(PortDevice *device) {
    Held lock(mutex_);
    // Drops every entry for this pointer, so one detach undoes repeated attaches. Detach before
    // the device is destroyed, since devices_ keeps the bare pointer.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void Machine::set_logging(bool on) {
    Held lock(mutex_);
    logging_ = on;
}

void Machine::log(Event event) {
    if (!logging_) return;
    events_.push_back(std::move(event));
}

bool Machine::open_device(const OpenCall &call, std::uintptr_t *handle) {
    Held lock(mutex_);
    bool opens = driver_present_;
    if (opens && limited_opens_) {
        // After lose_driver_after(2) two opens take opens_left_ from 2 to 0 and the third fails
        // here; the count stays at 0 rather than wrapping.
        if (opens_left_ == 0) {
            opens = false;
        } else {
            --opens_left_;
        }
    }
    Event event(Event::kOpen);
    event.open = call;
    if (opens) {
        event.handle = next_handle_;
        next_handle_ += 4;
        ++open_[event.handle];
        *handle = event.handle;
    }
    log(std::move(event));
    return opens;
}

void Machine::record_open(const OpenCall &call, std::uintptr_t handle) {
    Held lock(mutex_);
    // The same handle may be recorded more than once, so open_ counts its opens and close_device
    // takes off one at a time.
    if (handle != 0) ++open_[handle];
    Event event(Event::kOpen);
    event.open = call;
    event.handle = handle;
    log(std::move(event));
}

bool Machine::close_device(std::uintptr_t handle) {
    Held lock(mutex_);
    Event event(Event::kClose);
    event.handle = handle;
    // Logged before the lookup, so closing an unknown handle also leaves an event.
    log(std::move(event));
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    if (--it->second == 0) open_.erase(it);
    return true;
}

bool Machine::driver_present() const {
    Held lock(mutex_);
    return driver_present_;
}

bool Machine::opens_limited() const {
    Held lock(mutex_);
    return limited_opens_;
}

std::map<std::uint16_t, std::uint8_t> Machine::latches() const {
    Held lock(mutex_);
    return latches_;
}

std::vector<PortDevice *> Machine::devices() const {
    Held lock(mutex_);
    return devices_;
}

PortDevice *Machine::device_for(std::uint16_t port) const {
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
        if ((*it)->claims(port)) return *it;
    }
    return nullptr;
}

std::uint8_t Machine::in(std::uint16_t port) {
    Held lock(mutex_);
    std::uint8_t value = 0xFF;
    if (PortDevice *device = device_for(port)) {
        value = device->read(port);
    } else {
        // Uses find, not operator[], so that reading an unset port adds no latch for latches() to
        // report.
        auto it = latches_.find(port);
        if (it != latches_.end()) value = it->second;
    }
    Event event(Event::kIn);
    event.port = port;
    event.value = value;
    log(std::move(event));
    return value;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
    Held lock(mutex_);
    if (PortDevice *device = device_for(port)) {
        device->write(port, value);
    } else {
        latches_[port] = value;
    }
    Event event(Event::kOut);
    event.port = port;
    event.value = value;
    log(std::move(event));
}

void Machine::write_stdout(const char *text, std::size_t size) {
    Held lock(mutex_);
    stdout_.append(text, size);
    Event event(Event::kStdout);
    event.text.assign(text, size);
    log(std::move(event));
}

std::vector<Event> Machine::events() const {
    Held lock(mutex_);
    return events_;
}

void Machine::clear_events() {
    Held lock(mutex_);
    events_.clear();
}

std::size_t Machine::count(Event::Kind kind) const {
    Held lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [kind](const Event &e) { return e.kind == kind; }));
}

std::size_t Machine::open_handle_count() const {
    Held lock(mutex_);
    std::size_t n = 0;
    // A handle recorded as opened twice counts as two.
    for (const auto &entry : open_) n += static_cast<std::size_t>(entry.second);
    return n;
}

std::string Machine::take_stdout() {
    Held lock(mutex_);
    std::string text;
    text.swap(stdout_);
    return text;
}

}  // namespace sim
}  // namespace tarvik
