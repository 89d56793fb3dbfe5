// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_services.h"
#include "textio/screen/display_model.h"
#include "textio/screen/terminal_renderer.h"

namespace tovik::textio {

enum class console_mode { screen, stream };

/// What start-up found out about the console, decided once and never asked again.
struct console_setup {
    console_mode mode = console_mode::stream;
    /// Standard output is a terminal (in stream mode too, where the terminal cannot take the
    /// screen's control sequences).
    bool output_is_console = false;
    /// The terminal (TERM) takes control sequences: without them, not even a clear is sent.
    bool terminal_sequences = true;
    bool output_is_character_device = false;
    bool input_is_console = false;
    int width = 80;
    int height = 25;
    bool utf8 = false;
};

/// Finds the console setup from standard input, standard output, TERM and the locale. A terminal
/// that cannot take control sequences (TERM dumb or unset) gets plain lines, as in stream mode.
console_setup find_console_setup(platform::system_services& system);

/// What a hand-over does when a stop of the run interrupts it: the run stops, or (at an end) the
/// rest of the output is given up, or (before the process stops) the rest waits for the next
/// hand-over.
enum class on_interruption { stop_run, give_up, keep_rest };

/// Whether the program has ended the key prompt's row itself when the prompt is over.
enum class prompt_row { open, ended };

/// Hears of the first write of standard output that the system refused for any reason but a
/// reader that has gone away, with the number of the RunError it stands for and the system's
/// reason (0 when the system took no byte and gave none).
class refusal_listener {
public:
    virtual void refused(int number, int reason) = 0;

protected:
    ~refusal_listener() = default;
};

/// The screen lines of the run: the display when standard output is the console, else plain
/// CR LF lines on standard output. Output is gathered into larger writes; no complete line waits
/// longer than gather_milliseconds once flush_if_due is called. Standard output that refuses a
/// write gets nothing more, and the listener hears of it; one whose reader has gone away just
/// gets nothing more.
class console final : public platform::suspend_listener {
public:
    static constexpr std::size_t gather_limit = std::size_t{64} * 1024;
    static constexpr std::int64_t gather_milliseconds = 100;
    /// Room each gathering buffer has from the start: what the ends write fits in it.
    static constexpr std::size_t end_room = 4096;

    console(platform::system_services& system, const console_setup& setup);
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    /// Clears the display; the next line is written at its top. In stream mode the display is the
    /// controlling terminal, when there is one.
    void clear_screen();
    /// Hears of the first refused write from now on.
    void report_refusals_to(refusal_listener& listener) { refusals_ = &listener; }

    /// Writes the text and ends the line. Raises run_stopped when a stop of the run interrupts a
    /// write that waits.
    void write_screen_line(std::string_view text);
    /// Hands over the gathered output once its oldest line has waited gather_milliseconds.
    void flush_if_due();
    /// Before a read of the caller log: a read that may wait finds everything gathered handed
    /// over; any other read what has waited long enough.
    void before_read(platform::read_latency latency);
    /// Hands over everything gathered.
    void flush(on_interruption interruption = on_interruption::stop_run);
    /// Hands over everything gathered, and on the screen lets the system's own output follow
    /// below the last line, scrolling the whole screen. Allocates nothing.
    void prepare_for_report();
    /// Gives the terminal back as it was found: cursor shown, scrolling region and attribute
    /// reset, typed keys echoed again. Nothing further is written to the display after this.
    /// Allocates nothing.
    void give_back();
    /// Before the process stops (Ctrl-Z): everything gathered handed over, as far as the output
    /// takes it without waiting long (in stream mode the rest follows after the continuation), and
    /// the terminal's screen given back as at an end; the key prompt's line ended. While a
    /// hand-over waits for room, its bytes keep their order: in stream mode nothing is added, on
    /// the screen only what gives it back.
    void before_suspend() override;
    /// When it goes on: the screen taken again and drawn anew from the display model, the key
    /// prompt drawn again; once a hand-over that waited is done, where one was under way.
    void after_resume() override;
    /// The display model takes the terminal's new size and the screen is drawn anew as after a
    /// continuation: the rows that hold the cursor and those above it, as many as fit.
    void after_resize() override;
    /// Whether the screen or the key prompt is on the terminal, to be taken again after a stop.
    bool holds_terminal() const override;
    /// The key prompt stands on the line where the cursor is, written by the program itself: a
    /// stop ends that line, a continuation or a resize draws the prompt again.
    void key_prompt_shown(std::string_view prompt);
    /// The key prompt is over, by its key or by a stop of the run. A row that the program has not
    /// ended itself is ended here where it still stands open on the terminal, so that whatever
    /// follows starts a row of its own. Allocates nothing.
    void key_prompt_ended(prompt_row row = prompt_row::open);

    const console_setup& setup() const { return setup_; }
    /// The display's state in screen mode; nothing in stream mode.
    const display_model* display() const { return model_ ? &*model_ : nullptr; }

private:
    enum class stage { untouched, running, reporting, given_back };

    std::size_t hand_over(std::string_view bytes, on_interruption interruption);
    bool holds_screen() const;
    bool terminal_is_ours();
    bool take_size();
    void release_screen();
    void draw_anew();
    void interject(std::string_view bytes);
    void clear_controlling_terminal();

    platform::system_services& system_;
    console_setup setup_;
    std::string pending_;
    std::string handed_;  ///< the bytes of the last hand-over, kept for their room
    std::int64_t pending_since_ = 0;
    std::optional<display_model> model_;
    std::optional<terminal_renderer> renderer_;
    stage stage_ = stage::untouched;
    bool output_ended_ = false;  ///< standard output refused a write, or its reader went away
    refusal_listener* refusals_ = nullptr;
    bool handing_over_ = false;     ///< a hand-over is under way (a stop or a resize may come in its wait)
    bool redraw_due_ = false;       ///< the screen is to be drawn anew once the hand-over under way is done
    std::string_view key_prompt_;   ///< the key prompt that waits for its key; empty when none
    bool prompt_row_open_ = false;  ///< the key prompt's row is not ended yet
    /// The terminal was given back for a stop of the process and not taken again: until the run
    /// goes on in the foreground, nothing more is written to it.
    bool away_ = false;
};

}  // namespace tovik::textio
