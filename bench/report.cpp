// Turns the samples files of a benchmark run into a Markdown table of ratios against each
// baseline, marked against their targets, and a data file for the chart.
//
//   quelvar_bench_report --markdown FILE --chart-data FILE --date TEXT --machine TEXT --cores N
//                        --load TEXT --passes N --data TEXT PLATFORM=SAMPLES...
//
// A samples file holds one line per benchmark and pass: name, real nanoseconds per iteration,
// bytes per second (0 when the benchmark moves no bytes). Within a pass the module's benchmark
// and its baseline ran one right after the other.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Measure {
    double ns = 0;
    double bytesPerSecond = 0;
};
// Every sample of each benchmark, in the order of the passes that took them.
using Samples = std::map<std::string, std::vector<Measure>>;

// How a row's ratio is formed and which way is better.
enum class Kind {
    Speed,    // baseline time / module time (throughput of the module against the baseline): higher is better
    Cost,     // module time / baseline time: lower is better
    Scaling,  // the module's speed-up from one thread over the baseline's speed-up: higher is better
};

struct Row {
    std::string label;
    std::string module;      // benchmark name of the module's run
    std::string baseline;    // and of the baseline's
    std::string nativeBase;  // what the baseline is, natively
    std::string windowsBase; // and under Wine
    Kind kind;
    double target = 0;        // 0: no target
    bool strict = false;      // the ratio must exceed the target, not only reach it
    bool nativeOnly = false;  // the target holds natively; under Wine the row is informational
};

std::vector<Row> rows() {
    std::vector<Row> r;
    struct Chunk {
        const char *name, *label;
        double target;
    };
    for (Chunk c : {Chunk{"4k", "4 KiB", 0.95}, Chunk{"64k", "64 KiB", 0.97}, Chunk{"1m", "1 MiB", 0.97}}) {
        std::string base = std::string("local_read/") + c.name;
        r.push_back({std::string("Local read, ") + c.label + " calls", base + "/module", base + "/raw",
                     "read(2)", "ReadFile", Kind::Speed, c.target});
    }
    struct Call {
        const char *name, *label, *native, *windows;
    };
    for (Call c : {Call{"get_position", "GetPosition", "lseek", "SetFilePointerEx"},
                   Call{"seek", "SeekFile", "lseek", "SetFilePointerEx"},
                   Call{"get_length", "GetLength", "fstat", "GetFileSizeEx"},
                   Call{"get_position_1000_open", "GetPosition, 1000 more handles open", "lseek",
                        "SetFilePointerEx"}}) {
        std::string base = std::string("call/") + c.name;
        r.push_back({c.label, base + "/module", base + "/raw", c.native, c.windows, Kind::Cost, 1.10, false, true});
    }
    r.push_back({"Open + close", "open_close/module", "open_close/raw", "open + close",
                 "CreateFileA + CloseHandle", Kind::Cost, 1.3, false, true});
    r.push_back({"Open + close, against the least a POSIX open does", "open_close/module", "open_close/raw_fstat",
                 "open + fstat + close", "", Kind::Cost});
    r.push_back({"Local listing", "local_list/module", "local_list/raw", "readdir + fstatat",
                 "FindFirstFileA/FindNextFileA", Kind::Cost, 1.3});
    for (Chunk c : {Chunk{"64k", "64 KiB", 0}, Chunk{"1m", "1 MiB", 0}}) {
        std::string base = std::string("nvr_read/") + c.name;
        r.push_back({std::string("NVR read, ") + c.label + " calls, vs image", base + "/module", base + "/raw",
                     "pread of the image's extents", "ReadFile at the image's extents", Kind::Speed, 0.85});
        r.push_back({std::string("NVR read, ") + c.label + " calls, vs ext2fs", base + "/module",
                     base + "/ext2fs", "ext2fs_file_read", "", Kind::Speed, 1.0, true});
    }
    r.push_back({"NVR listing", "nvr_list/module", "nvr_list/ext2fs",
                 "ext2fs_dir_iterate + ext2fs_read_inode", "", Kind::Cost});
    r.push_back({"NVR listing, 10,000 entries, vs a raw walk", "nvr_list_raw/module", "nvr_list_raw/raw",
                 "pread of its blocks and inode-table blocks", "ReadFile of its blocks and inode-table blocks",
                 Kind::Cost, 2.0, false, true});
    r.push_back({"NVR listing, 100,000 entries, vs a raw walk", "nvr_list_huge/module", "nvr_list_huge/raw",
                 "pread of its blocks and inode-table blocks", "ReadFile of its blocks and inode-table blocks",
                 Kind::Cost, 2.0, false, true});
    r.push_back({"NVR open + 1-byte read + close, 7 names deep", "nvr_open_deep/module", "nvr_open_deep/raw",
                 "open + read + close of the local copy", "CreateFileA + ReadFile + CloseHandle of the local copy",
                 Kind::Cost, 2.0, false, true});
    r.push_back({"NVR open + 1-byte read + close, 7 names deep, in the 100,000-entry folder", "nvr_open_deep/module",
                 "nvr_open_deep/few", "the same open in a folder of 10", "the same open in a folder of 10",
                 Kind::Cost, 1.25, false, true});
    r.push_back({"NVR 4 KiB reads, 1 thread", "nvr_threads_4k/module/1", "nvr_threads_4k/raw/1",
                 "pread of the image", "ReadFile of the image", Kind::Speed, 0.95, false, true});
    r.push_back({"NVR 4 KiB reads, 4 threads (speed-up)", "nvr_threads_4k/module/4", "nvr_threads_4k/raw/4",
                 "pread of the image", "ReadFile of the image", Kind::Scaling, 0.95, false, true});
    for (const char *operation : {"cat", "stat"}) {
        std::string base = std::string("cli_") + operation;
        r.push_back({std::string("quelvar ") + operation + ", one file in a 100,000-entry folder", base + "/module",
                     base + "/debugfs", std::string("`debugfs -R '") + operation + " …'` (whole process)", "",
                     Kind::Cost, 2.0});
    }
    struct Threads {
        const char *prefix, *label, *native, *windows;
    };
    for (Threads t : {Threads{"local_threads", "Local 4 KiB reads", "read(2)", "ReadFile"},
                      Threads{"nvr_threads", "NVR 64 KiB reads", "pread of the image", "ReadFile of the image"}}) {
        std::string base = t.prefix;
        r.push_back({std::string(t.label) + ", 1 thread", base + "/module/1", base + "/raw/1", t.native, t.windows,
                     Kind::Speed});
        for (const char *n : {"2", "4", "8"}) {
            r.push_back({std::string(t.label) + ", " + n + " threads (speed-up)",
                         base + "/module/" + n, base + "/raw/" + n, t.native, t.windows, Kind::Scaling, 0.90});
        }
    }
    return r;
}

Samples readSamples(const std::string &path) {
    Samples samples;
    std::ifstream in(path);
    if (!in) std::cerr << "cannot read " << path << '\n';
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        Measure measure;
        if (std::getline(fields, name, '\t') && fields >> measure.ns >> measure.bytesPerSecond && measure.ns > 0)
            samples[name].push_back(measure);
    }
    return samples;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Measure medianOf(const std::vector<Measure> &runs) {
    std::vector<double> ns, rates;
    for (const Measure &m : runs) {
        ns.push_back(m.ns);
        rates.push_back(m.bytesPerSecond);
    }
    return {median(ns), median(rates)};
}

// The "1 thread" partner of a thread-count benchmark: ".../module/8" -> ".../module/1".
std::string oneThread(const std::string &name) { return name.substr(0, name.rfind('/') + 1) + "1"; }

// Throughput where the benchmark moves bytes, else iterations per second.
double rate(const Measure &m) { return m.bytesPerSecond > 0 ? m.bytesPerSecond : 1e9 / m.ns; }

struct Result {
    bool present = false;
    Measure module, baseline;  // medians
    double ratio = 0;          // as the row's kind defines it
    double cost = 0;           // module time / baseline time, for the chart
    double addedNs = 0;        // the module's time per iteration over the baseline's (median of the passes)
};

// The row's ratio in each pass, from the samples taken side by side in that pass, and their
// median: a slow spell of the machine then weighs on both sides of a ratio alike.
Result evaluate(const Row &row, const Samples &samples) {
    auto runsOf = [&](const std::string &name) {
        auto it = samples.find(name);
        return it == samples.end() ? std::vector<Measure>() : it->second;
    };
    std::vector<Measure> mod = runsOf(row.module), base = runsOf(row.baseline);
    std::vector<Measure> mod1, base1;
    if (row.kind == Kind::Scaling) {
        mod1 = runsOf(oneThread(row.module));
        base1 = runsOf(oneThread(row.baseline));
    }
    std::size_t passes = std::min(mod.size(), base.size());
    if (row.kind == Kind::Scaling) passes = std::min({passes, mod1.size(), base1.size()});
    Result r;
    if (passes == 0) return r;
    std::vector<double> ratios, added;
    for (std::size_t k = 0; k < passes; ++k) {
        added.push_back(mod[k].ns - base[k].ns);
        switch (row.kind) {
        case Kind::Speed: ratios.push_back(rate(mod[k]) / rate(base[k])); break;
        case Kind::Cost: ratios.push_back(mod[k].ns / base[k].ns); break;
        case Kind::Scaling:
            ratios.push_back((rate(mod[k]) / rate(mod1[k])) / (rate(base[k]) / rate(base1[k])));
            break;
        }
    }
    r.present = true;
    r.module = medianOf(mod);
    r.baseline = medianOf(base);
    r.ratio = median(ratios);
    r.addedNs = median(added);
    r.cost = row.kind == Kind::Cost ? r.ratio : 1.0 / r.ratio;
    return r;
}

std::string fixed(double value, int digits) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << value;
    return s.str();
}

std::string shownTime(double ns) {
    const double size = ns < 0 ? -ns : ns;
    if (size >= 1e6) return fixed(ns / 1e6, 2) + " ms";
    if (size >= 1e3) return fixed(ns / 1e3, 2) + " µs";
    return fixed(ns, 1) + " ns";
}

// A median as a reader wants it: MiB/s for bytes moved, else the time of one iteration.
std::string shown(const Measure &m) {
    if (m.bytesPerSecond > 0) return fixed(m.bytesPerSecond / (1024.0 * 1024.0), 0) + " MiB/s";
    return shownTime(m.ns);
}

// The ratio to two places; to three where two would round it onto its target ("0.97" against
// "≥ 0.97" for 0.966), so that a missed target never reads as met.
std::string shownRatio(const Row &row, const Result &r) {
    const bool onTarget = row.target != 0 && fixed(r.ratio, 2) == fixed(row.target, 2);
    return fixed(r.ratio, onTarget ? 3 : 2);
}

// What the module adds to each call (one iteration is one call, or one whole listing); a speed-up
// row has no single call to speak of.
std::string shownAdded(const Row &row, const Result &r) {
    if (row.kind == Kind::Scaling) return "–";
    return (r.addedNs >= 0 ? "+" : "") + shownTime(r.addedNs);
}

// Module benchmarks that no row names, each with the baselines that ran beside it
// ("x/module" beside "x/raw"): shown without a target, so that a new benchmark program's pairs
// appear in the report before a row is written for them.
std::vector<Row> unlistedPairs(const std::vector<Row> &listed, const Samples &samples) {
    std::vector<Row> extra;
    for (const auto &entry : samples) {
        const std::string &name = entry.first;
        const std::size_t cut = name.rfind("/module");
        if (cut == std::string::npos || cut + 7 != name.size()) continue;
        const std::string stem = name.substr(0, cut + 1);
        for (auto it = samples.lower_bound(stem); it != samples.end() && it->first.rfind(stem, 0) == 0; ++it) {
            const std::string other = it->first.substr(stem.size());
            if (other == "module" || other.find('/') != std::string::npos) continue;
            bool known = false;
            for (const Row &row : listed) known = known || (row.module == name && row.baseline == it->first);
            if (known) continue;
            const bool bytes = !entry.second.empty() && entry.second.front().bytesPerSecond > 0;
            extra.push_back({stem.substr(0, stem.size() - 1), name, it->first, other, other,
                             bytes ? Kind::Speed : Kind::Cost});
        }
    }
    return extra;
}

std::string verdict(const Row &row, const Result &r, bool native) {
    if (row.target == 0) return "no target";
    std::string word = row.kind == Kind::Cost ? "≤ " : (row.strict ? "> " : "≥ ");
    std::string goal = word + fixed(row.target, 2);
    bool met = row.kind == Kind::Cost ? r.ratio <= row.target
                                      : (row.strict ? r.ratio > row.target : r.ratio >= row.target);
    if (row.nativeOnly && !native) return goal + ": informational";
    return goal + (met ? ": **met**" : ": **missed**");
}

std::string ratioWords(Kind kind) {
    switch (kind) {
    case Kind::Speed: return " of the speed";
    case Kind::Cost: return "× the time";
    case Kind::Scaling: return " of the speed-up";
    }
    return "";
}

std::string argument(std::map<std::string, std::string> &options, const std::string &name) {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

}  // namespace

int main(int argc, char **argv) {
    std::map<std::string, std::string> options;
    std::vector<std::pair<std::string, Samples>> platforms;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            options[arg.substr(2)] = argv[++i];
        } else if (arg.find('=') != std::string::npos) {
            platforms.emplace_back(arg.substr(0, arg.find('=')), readSamples(arg.substr(arg.find('=') + 1)));
        } else {
            std::cerr << "usage: see the head of report.cpp\n";
            return 2;
        }
    }
    std::ofstream md(argument(options, "markdown"));
    std::ofstream chart(argument(options, "chart-data"));
    if (!md || !chart) {
        std::cerr << "cannot write the report files\n";
        return 2;
    }

    md << "# Benchmarks\n\n"
       << "Run of " << argument(options, "date") << " on " << argument(options, "machine") << ", "
       << argument(options, "cores") << " cores, load average " << argument(options, "load")
       << " at the start. Data: " << argument(options, "data") << ".\n\n"
       << "Every benchmark ran in " << argument(options, "passes")
       << " passes; in each pass the module's run and its baseline's ran one right after the other. "
          "The figures are medians over the passes, and a ratio is the median of the ratios of the "
          "passes, so that a busy spell of the machine weighs on both sides alike. Ratios:\n\n"
       << "- *of the speed*: the module's throughput over the baseline's (1.00 = as fast; higher is better);\n"
       << "- *× the time*: the module's time per call over the baseline's (1.00 = no cost; lower is better);\n"
       << "- *of the speed-up*: the module's gain from 1 thread to N over the baseline's gain "
          "(1.00 = scales as well).\n\n"
       << "*Added per call* is the module's time per call over the baseline's, the median of the "
          "passes' differences: a ratio against a system call depends on how fast the machine's system "
          "calls are, the nanoseconds the module adds much less. (A listing row's call is the whole listing.)\n\n"
       << "The `quelvar` rows time the whole process, from its start to its exit, as the same for "
          "`debugfs` on the same image; both write to /dev/null.\n\n"
       << "Under Wine the targets of the per-call rows and of the NVR listing, deep open and 4 KiB rows "
          "are informational (they are set for the native build), and the NVR rows compare with Win32 "
          "calls only (e2fsprogs' library is not built for Windows). The chart (`results.png`) shows every "
          "row as the module's time over the baseline's.\n";

    const std::vector<Row> all = rows();
    int met = 0, missed = 0;
    std::vector<std::string> misses;
    std::vector<std::vector<Result>> results(all.size(), std::vector<Result>(platforms.size()));
    for (std::size_t p = 0; p < platforms.size(); ++p) {
        const std::string &name = platforms[p].first;
        const Samples &m = platforms[p].second;
        bool native = name == "native";
        md << "\n## " << name << (native ? "" : " (under Wine)") << "\n\n"
           << "| measurement | against | Quelvar | baseline | ratio | added per call | target |\n"
           << "|---|---|---:|---:|---:|---:|---|\n";
        std::vector<Row> shownRows = all;
        for (const Row &row : unlistedPairs(all, m)) shownRows.push_back(row);
        for (std::size_t i = 0; i < shownRows.size(); ++i) {
            const Row &row = shownRows[i];
            Result r = evaluate(row, m);
            if (i < all.size()) results[i][p] = r;
            if (!r.present) continue;
            std::string v = verdict(row, r, native);
            if (v.find("**met**") != std::string::npos) ++met;
            if (v.find("**missed**") != std::string::npos) {
                ++missed;
                misses.push_back(name + ": " + row.label + " against " + (native ? row.nativeBase : row.windowsBase) +
                                 " (" + shownRatio(row, r) + ratioWords(row.kind) + ")");
            }
            md << "| " << row.label << " | " << (native ? row.nativeBase : row.windowsBase) << " | "
               << shown(r.module) << " | " << shown(r.baseline) << " | " << shownRatio(row, r)
               << ratioWords(row.kind) << " | " << shownAdded(row, r) << " | " << v << " |\n";
        }
    }
    md << "\n## Summary\n\n" << met << " targets met, " << missed << " missed.\n";
    for (const std::string &miss : misses) md << "\n- missed: " << miss;
    md << "\n";

    // One line per row: its label, then the module's time over the baseline's on each platform.
    chart << "row";
    for (const auto &p : platforms) chart << '\t' << p.first;
    chart << '\n';
    for (std::size_t i = 0; i < all.size(); ++i) {
        bool any = false;
        for (const Result &r : results[i]) any = any || r.present;
        if (!any) continue;
        const Row &row = all[i];
        chart << '"' << row.label << '"';
        for (const Result &r : results[i]) chart << '\t' << (r.present ? fixed(r.cost, 3) : "-");
        chart << '\n';
    }
    std::cout << met << " targets met, " << missed << " missed\n";
    return 0;
}
