#include "cli/CliHost.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "conversion/ErrorReport.h"

namespace velmora {

namespace {

// The entry being converted on this thread. A plain pointer: a thread-local
// object with a destructor must be registered when a thread first uses it,
// which aborts the process when memory has run out.
thread_local CliHost::EntryState* t_entry = nullptr;

}  // namespace

std::string EscapeForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned char c) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            hex(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls, in UTF-8.
            hex(c);
            hex(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

CliHost::CliHost(CliOptions options, const std::atomic<int>* stopSignal)
    : m_options(std::move(options)), m_stopSignal(stopSignal) {
    m_severalAtOnce = std::min<size_t>(m_options.jobs, m_options.files.size()) > 1;
    m_terminal = isatty(STDERR_FILENO);
    m_showProgress = !m_options.quiet && m_terminal;
}

std::string CliHost::EntryText(int32_t nEntry) { return m_options.files.at(static_cast<size_t>(nEntry - 1)); }

void CliHost::PrintLine(const std::string& line) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ClearProgress();
    const std::string shown = m_terminal ? EscapeForTerminal(line) : line;
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::fflush(stderr);
}

void CliHost::ShowMessage(const std::string& text, MessageIcon) {
    if (!t_entry) {
        // The run's own messages: "Done." is not an error.
        if (!(m_options.quiet && text == "Done.")) PrintLine(text);
        return;
    }
    t_entry->said.push_back(text);  // told with the entry's outcome, in one line each
}

void CliHost::ShowErrorReport(const std::string& text) {
    m_reportedErrors = true;
    std::string lines = text;
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    lines.erase(std::unique(lines.begin(), lines.end(), [](char a, char b) { return a == '\n' && b == '\n'; }),
                lines.end());
    std::replace(lines.begin(), lines.end(), '\n', ' ');
    if (!t_entry) PrintLine("Application Error: " + lines);
    else t_entry->said.push_back("Application Error: " + lines);
}

std::string CliHost::SupportAddress() {
    const char* address = std::getenv("VELMORA_SUPPORT_ADDRESS");
    return address && *address ? address : kDefaultSupportAddress;
}

void CliHost::PumpEvents() {
    if (m_stopSignal && m_stopSignal->load()) throw ConversionAborted{};
}

void CliHost::EntryStarted(int32_t nEntry, const std::string&) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    t_entry = &m_entries[nEntry];
}

void CliHost::EntryFinished(int32_t nEntry, const EntryOutcome& outcome) {
    // What was said of the entry, each once, and the reason for a failure
    // with the message that told it. (Its record may be missing when memory
    // ran out as it started: the outcome is told all the same.)
    std::vector<std::string> lines;
    if (t_entry)
        for (const std::string& said : t_entry->said)
            if (std::find(lines.begin(), lines.end(), said) == lines.end()) lines.push_back(said);
    const bool told = outcome.reason.empty() || std::find(lines.begin(), lines.end(), outcome.reason) != lines.end();
    if (outcome.kind == EntryOutcome::Kind::Converted) {
        if (!outcome.warning.empty()) lines.push_back(outcome.warning);
    } else if (!told) {
        if (lines.empty()) lines.push_back(outcome.reason + "; nothing written");
        else lines.back() += " (" + outcome.reason + ")";
    }
    const std::string& path = m_options.files.at(static_cast<size_t>(nEntry - 1));
    for (const std::string& line : lines) PrintLine(path + ": " + line);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(nEntry);
    t_entry = nullptr;
    if (m_severalAtOnce) {
        // The files at once share one line: how many are done.
        ++m_finished;
        m_caption = "Converted " + std::to_string(m_finished) + " of " + std::to_string(EntryCount()) + " files";
        m_max = EntryCount();
        m_value = m_finished;
        DrawProgress();
    }
}

// With several files at once, the jobs' own progress is not drawn: each
// would overwrite the others'.
void CliHost::SetCaption(const std::string& caption) {
    if (m_severalAtOnce) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_caption = caption;
    DrawProgress();
}

void CliHost::SetMax(int32_t value) {
    if (m_severalAtOnce) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_max = value;
}

void CliHost::SetValue(int32_t value) {
    if (m_severalAtOnce) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
    DrawProgress();
}

void CliHost::ShowIdle() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_value = 0;
    m_caption = kIdleCaption;
    ClearProgress();
}

void CliHost::DrawProgress() {
    if (!m_showProgress) return;
    const int percent = m_max > 0 ? static_cast<int>(100LL * std::clamp(m_value, 0, m_max) / m_max) : 0;
    std::fprintf(stderr, "\r\033[K%s %3d%%", EscapeForTerminal(m_caption).c_str(), percent);
    std::fflush(stderr);
    m_progressShown = true;
}

void CliHost::ClearProgress() {
    if (!m_progressShown) return;
    std::fprintf(stderr, "\r\033[K");
    m_progressShown = false;
}

}  // namespace velmora
