// SPDX-License-Identifier: MIT
#include "textio/screen/console.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors/failure_mapping.h"
#include "errors/run_error.h"
#include "errors/run_stop.h"

namespace tovik::textio {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

console_setup find_console_setup(platform::system_services& system) {
    console_setup setup;
    platform::device_information output = system.describe(platform::standard_output);
    platform::device_information input = system.describe(platform::standard_input);
    setup.output_is_console = output.console;
    setup.terminal_sequences = system.terminal_takes_sequences();
    setup.mode = output.console && setup.terminal_sequences ? console_mode::screen : console_mode::stream;
    setup.output_is_character_device = output.kind == platform::device_kind::character_device;
    setup.input_is_console = input.console;
    if (setup.mode == console_mode::screen) {
        platform::terminal_size size = system.size_of(platform::standard_output);
        if (size.columns > 0 && size.rows > 0) {
            setup.width = size.columns;
            setup.height = size.rows;
        }
        setup.utf8 = system.locale_is_utf8();
    }
    return setup;
}

console::console(platform::system_services& system, const console_setup& setup) : system_(system), setup_(setup) {
    // Room taken now for what the ends write, so that an end needs no memory: after a failing
    // allocation it may find none. Hand-overs swap the two buffers and keep the room of both.
    pending_.reserve(end_room);
    handed_.reserve(end_room);
    if (setup_.mode == console_mode::screen) {
        model_.emplace(setup_.width, setup_.height);
        renderer_.emplace(pending_, model_->width(), model_->height(),
                          setup_.utf8 ? glyph_set::utf8 : glyph_set::ascii);
    }
}

void console::clear_screen() {
    if (setup_.mode == console_mode::stream) {
        if (setup_.terminal_sequences) clear_controlling_terminal();
        return;
    }
    if (stage_ == stage::untouched) {
        // The screen is the foreground's: a run started in the background waits until it is
        // brought there, and takes the size the terminal has then.
        system_.wait_for_foreground(platform::standard_output);
        if (system_.stop_requested()) stop_run();
        take_size();
        system_.silence_terminal(platform::standard_output);
        renderer_->begin();
        stage_ = stage::running;
    }
    model_->clear(*renderer_);
    // The cleared screen is shown at once: it is the run's first sign of life.
    flush();
}

void console::write_screen_line(std::string_view text) {
    bool was_empty = pending_.empty();
    if (setup_.mode == console_mode::screen) {
        if (stage_ == stage::untouched) clear_screen();
        model_->write_line(text, *renderer_);
        renderer_->place_cursor(model_->cursor());
    } else {
        // Runs of bytes without CR or LF go in whole; each CR or LF becomes CR LF. The next CR and
        // the next LF are each looked for once, so a line of many of either is read once.
        const std::size_t size = text.size();
        auto next = [&](char wanted, std::size_t from) {
            if (from == size) return size;
            const void* found = std::memchr(text.data() + from, wanted, size - from);
            return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : size;
        };
        std::size_t next_return = next('\r', 0);
        std::size_t next_feed = next('\n', 0);
        for (std::size_t start = 0;;) {
            std::size_t index = std::min(next_return, next_feed);
            pending_.append(text.data() + start, index - start);
            pending_ += "\r\n";
            if (index == size) break;
            start = index + 1;
            if (index == next_return)
                next_return = next('\r', start);
            else
                next_feed = next('\n', start);
        }
    }
    if (was_empty) pending_since_ = system_.monotonic_milliseconds();
    if (pending_.size() >= gather_limit)
        flush();
    else
        flush_if_due();
}

void console::flush_if_due() {
    if (pending_.empty()) return;
    if (system_.monotonic_milliseconds() - pending_since_ >= gather_milliseconds) flush();
}

void console::before_read(platform::read_latency latency) {
    if (latency == platform::read_latency::may_wait)
        flush();
    else
        flush_if_due();
}

void console::flush(on_interruption interruption) {
    for (;;) {
        if (pending_.empty()) return;
        // The gathered bytes move to the spare buffer before they are handed over, so a failing
        // hand-over never sends them twice; both buffers keep their room for the next lines.
        handed_.clear();
        handed_.swap(pending_);
        std::size_t left = hand_over(handed_, interruption);
        if (left > 0 && interruption == on_interruption::keep_rest) {
            // What was not taken goes first at the next hand-over.
            handed_.erase(0, handed_.size() - left);
            handed_ += pending_;
            pending_.swap(handed_);
            return;
        }
        // A continuation or a resize that came while the bytes waited draws the screen now.
        if (!redraw_due_ || handing_over_) return;
        redraw_due_ = false;
        draw_anew();
    }
}

void console::prepare_for_report() {
    if (setup_.mode == console_mode::screen && stage_ == stage::running) {
        renderer_->end_window(model_->cursor());
        stage_ = stage::reporting;
    }
    flush(on_interruption::give_up);
}

// Whether the run has taken the screen and not given it back.
bool console::holds_screen() const {
    return setup_.mode == console_mode::screen && (stage_ == stage::running || stage_ == stage::reporting);
}

bool console::holds_terminal() const { return holds_screen() || !key_prompt_.empty(); }

// Whether the run may write to the terminal: not while it is given back for a stop, and not once
// a run asked to stop finds itself in the background, where the terminal is the shell's.
bool console::terminal_is_ours() {
    if (away_) return false;
    return !system_.stop_requested() || system_.in_foreground(platform::standard_output);
}

void console::key_prompt_shown(std::string_view prompt) {
    key_prompt_ = prompt;
    prompt_row_open_ = true;
}

void console::key_prompt_ended(prompt_row row) {
    key_prompt_ = {};
    if (!std::exchange(prompt_row_open_, false) || row == prompt_row::ended || !terminal_is_ours()) return;
    pending_ += "\r\n";
    flush(on_interruption::give_up);
}

// The window ended below the lines shown and the screen given back, as the terminal's own; after
// the error report the cursor stands where the system's output left it.
void console::release_screen() {
    if (stage_ == stage::running) renderer_->end_window(model_->cursor());
    renderer_->give_back();
}

void console::give_back() {
    if (holds_screen()) {
        if (terminal_is_ours()) release_screen();
        flush(on_interruption::give_up);
        system_.restore_terminal(platform::standard_output);
        stage_ = stage::given_back;
    }
}

void console::before_suspend() {
    bool prompt_row_open = std::exchange(prompt_row_open_, false);
    if (!terminal_is_ours()) return;
    // From the stop on, the terminal is the shell's.
    struct away_from_now {
        bool& away;
        bool holds;
        away_from_now(bool& marked, bool holding) : away(marked), holds(holding) {}
        away_from_now(const away_from_now&) = delete;
        away_from_now& operator=(const away_from_now&) = delete;
        ~away_from_now() { away = holds; }
    } away{away_, holds_terminal()};
    if (handing_over_) {
        // A hand-over waits for room. In stream mode its bytes and those gathered after them follow
        // once the process goes on; on the screen, what gives the screen back goes now and the
        // screen is drawn anew afterwards.
        if (holds_screen()) {
            std::size_t kept = pending_.size();
            release_screen();
            // The hand-over may have stopped inside a control sequence: CAN ends it unexecuted.
            std::string giving_back = "\x18" + pending_.substr(kept);
            pending_.resize(kept);
            interject(giving_back);
            redraw_due_ = true;
        }
        if (prompt_row_open) interject("\r\n");
        return;
    }
    // Lines do not wait behind a stop of the process.
    if (holds_screen()) release_screen();
    if (prompt_row_open) pending_ += "\r\n";
    flush(setup_.mode == console_mode::stream ? on_interruption::keep_rest : on_interruption::give_up);
}

void console::after_resume() {
    away_ = false;
    // A window resized while the process was stopped told the shell, not the run.
    take_size();
    if (handing_over_) {
        if (setup_.mode == console_mode::screen || !key_prompt_.empty()) redraw_due_ = true;
        return;
    }
    draw_anew();
}

void console::after_resize() {
    if (setup_.mode != console_mode::screen || away_) return;
    if (!take_size()) return;
    if (handing_over_) {
        redraw_due_ = true;
        return;
    }
    draw_anew();
}

// Takes the terminal's size as it is now into the display model; true when it changed.
bool console::take_size() {
    if (setup_.mode != console_mode::screen) return false;
    platform::terminal_size size = system_.size_of(platform::standard_output);
    if (size.columns <= 0 || size.rows <= 0) return false;
    if (std::clamp(size.columns, 1, display_model::largest_width) == model_->width() &&
        std::clamp(size.rows, 1, display_model::largest_height) == model_->height())
        return false;
    model_->resize(size.columns, size.rows);
    setup_.width = model_->width();
    setup_.height = model_->height();
    renderer_.emplace(pending_, model_->width(), model_->height(), setup_.utf8 ? glyph_set::utf8 : glyph_set::ascii);
    return true;
}

// The screen taken again and drawn from the model over whatever the terminal shows, and the key
// prompt drawn again on its line.
void console::draw_anew() {
    // Stream lines are not drawn: they follow at the next hand-over, where a stop can be acted on.
    if (setup_.mode == console_mode::stream && key_prompt_.empty()) return;
    if (setup_.mode == console_mode::screen) {
        if (stage_ == stage::running) {
            renderer_->begin();
            renderer_->redraw(*model_);
            renderer_->place_cursor(model_->cursor());
        } else if (stage_ == stage::reporting) {
            // The error report and the key prompt stand below the last line; only the cursor hides again.
            renderer_->hide_cursor();
        }
    }
    if (!key_prompt_.empty()) {
        if (setup_.mode == console_mode::screen)
            renderer_->rewrite_line(key_prompt_);
        else
            pending_.append("\r").append(key_prompt_);
        prompt_row_open_ = true;
    }
    flush(on_interruption::give_up);
}

// Bytes written at once, ahead of a hand-over that waits; what the output does not take soon is
// dropped.
void console::interject(std::string_view bytes) {
    if (output_ended_) return;
    while (!bytes.empty()) {
        platform::transfer_result put = system_.write(platform::standard_output, bytes_of(bytes));
        if (put.error != platform::failure::none || put.count == 0) return;
        bytes.remove_prefix(put.count);
    }
}

// Gives the count of the bytes not handed over when a stop interrupted it; 0 otherwise.
std::size_t console::hand_over(std::string_view bytes, on_interruption interruption) {
    if (output_ended_) return 0;
    // What a run that has lost the terminal still had for it is dropped.
    if (setup_.output_is_console && !terminal_is_ours()) return 0;
    // A stop or a resize that comes while a write waits finds the hand-over under way.
    struct under_way {
        bool& flag;
        bool before;
        explicit under_way(bool& marked) : flag(marked), before(std::exchange(marked, true)) {}
        under_way(const under_way&) = delete;
        under_way& operator=(const under_way&) = delete;
        ~under_way() { flag = before; }
    } marked(handing_over_);
    // Every byte goes, through short writes and waits for room alike, until the system refuses.
    while (!bytes.empty()) {
        platform::transfer_result put = system_.write(platform::standard_output, bytes_of(bytes));
        if (put.error == platform::failure::interrupted) {
            if (interruption == on_interruption::stop_run) stop_run();
            return bytes.size();
        }
        if (put.error == platform::failure::broken_pipe) {
            // Nobody reads the lines any more: they are lost, and the run goes on.
            output_ended_ = true;
            return 0;
        }
        if (put.error != platform::failure::none || put.count == 0) {
            // A refusal does not stop the run; the program's end reports it.
            output_ended_ = true;
            int number = put.error == platform::failure::none
                             ? error::disk_full
                             : error_number_for(put.error, failed_call::write,
                                                setup_.output_is_character_device ? device_class::character_device
                                                                                  : device_class::disk);
            if (refusals_ != nullptr) refusals_->refused(number, put.reason);
            return 0;
        }
        bytes.remove_prefix(put.count);
    }
    return 0;
}

void console::clear_controlling_terminal() {
    platform::open_result terminal = system_.open_controlling_terminal();
    if (terminal.error != platform::failure::none) return;
    // The clear is the only thing sent there; a terminal that refuses it changes nothing of the run.
    static_cast<void>(system_.write(terminal.file.get(), bytes_of(terminal_renderer::clear_sequence())));
}

}  // namespace tovik::textio
