// SPDX-License-Identifier: MIT
// Writes a synthetic caller log to standard output, the same bytes for the same arguments.
//
//   generate_log KIND BYTES
//
// KIND is one of:
//   typical  lines of 60 to 90 bytes ended by CR LF, one call each, in date order over three
//            years (01-01-90 to 12-31-92), so that one date stands in about 0.1% of the lines
//   lf       the same lines ended by LF alone, as a Linux program writes them
//   every    the same lines, all of them on 02-14-91
//   long     lines of 20,000 bytes, dates spread over the same three years
//   cr       nothing but CR bytes
// BYTES is the size of the log; the last line is cut short where it does not fit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A small fixed-seed generator (SplitMix64): the log depends on nothing but the arguments.
class random_numbers {
public:
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t state_ = 19920214;
};

constexpr const char* first_names[] = {"JOHN", "MARY",  "BOB",  "ALICE", "LEO",  "SUE",   "FRANK", "NANCY",
                                       "TOM",  "LINDA", "DAVE", "KAREN", "PAUL", "BETTY", "MIKE",  "JANE"};
constexpr const char* last_names[] = {"SMITH",  "JONES", "BROWN",  "GREEN", "PARK",   "BLACK", "MILLER", "DAVIS",
                                      "WILSON", "MOORE", "TAYLOR", "WHITE", "HARRIS", "CLARK", "LEWIS",  "YOUNG"};
constexpr const char* cities[] = {"DALLAS TX", "PLANO TX",   "IRVING TX",  "AUSTIN TX", "WACO TX",
                                  "TYLER TX",  "HOUSTON TX", "EL PASO TX", "TULSA OK",  "NORMAN OK"};
constexpr int bauds[] = {300, 1200, 2400, 9600, 14400};
constexpr const char* notes[] = {"",          " DL 3 FILES",  " UL 1 FILE",       " MSG LEFT",      " CHAT",
                                 " NEW USER", " PAGED SYSOP", " DOOR: TRADEWARS", " BULLETINS READ"};
constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct date {
    int month, day, year;
};

// The date of day number 0 to 1095 from 01-01-90 on.
date date_of(int number) {
    int year = 90;
    for (;;) {
        int days = year == 92 ? 366 : 365;
        if (number < days || year == 92) break;
        number -= days;
        ++year;
    }
    int month = 0;
    for (;;) {
        int days = days_in_month[month] + (month == 1 && year == 92 ? 1 : 0);
        if (number < days || month == 11) break;
        number -= days;
        ++month;
    }
    return {month + 1, number + 1, year};
}

constexpr int days_in_log = 365 + 365 + 366;

std::string call_line(random_numbers& random, date when) {
    char text[160];
    int length = std::snprintf(text, sizeof text, "%s %s, %s  %02d-%02d-%02d %02d:%02d %5d BPS  ON %3d MIN%s",
                               first_names[random.below(16)], last_names[random.below(16)], cities[random.below(10)],
                               when.month, when.day, when.year, random.below(24), random.below(60),
                               bauds[random.below(5)], 1 + random.below(120), notes[random.below(9)]);
    std::string line(text, static_cast<std::size_t>(length));
    std::size_t wanted = static_cast<std::size_t>(60 + random.below(31));
    if (line.size() < wanted) line.append(wanted - line.size(), ' ');
    if (line.size() > wanted) line.resize(wanted);
    return line;
}

std::string long_line(random_numbers& random, date when) {
    std::string line = call_line(random, when);
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ,.:0123456789";
    while (line.size() < 20000) line += letters[random.below(static_cast<int>(sizeof letters - 1))];
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_log typical|lf|every|long|cr BYTES\n");
        return 2;
    }
    std::string_view kind = argv[1];
    std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    random_numbers random;
    std::string out;
    out.reserve(1 << 20);
    std::uint64_t written = 0;
    auto emit = [&](bool last) {
        if (out.size() >= (1 << 20) || last) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    if (kind == "cr") {
        while (written < size) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, 1 << 20));
            out.assign(count, '\r');
            written += count;
            emit(true);
        }
        return 0;
    }
    if (kind != "typical" && kind != "lf" && kind != "every" && kind != "long") {
        std::fprintf(stderr, "generate_log: unknown kind %s\n", argv[1]);
        return 2;
    }
    // The number of lines the log will hold, to spread the days over them.
    double line_bytes = kind == "long" ? 20002.0 : kind == "lf" ? 76.0 : 77.0;
    double lines = static_cast<double>(size) / line_bytes;
    std::uint64_t number = 0;
    while (written < size) {
        date when{2, 14, 91};
        if (kind != "every") {
            int day = static_cast<int>(static_cast<double>(number) * days_in_log / lines);
            if (kind == "long") day = random.below(days_in_log);
            when = date_of(day < days_in_log ? day : days_in_log - 1);
        }
        std::string line = kind == "long" ? long_line(random, when) : call_line(random, when);
        line += kind == "lf" ? "\n" : "\r\n";
        if (written + line.size() > size) line.resize(static_cast<std::size_t>(size - written));
        out += line;
        written += line.size();
        ++number;
        emit(written >= size);
    }
    return 0;
}
