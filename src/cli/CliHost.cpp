#include "cli/CliHost.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "conversion/ErrorReport.h"

namespace velmora {

CliHost::CliHost(CliOptions options) : m_options(std::move(options)) {
    m_showProgress = !m_options.quiet && isatty(STDERR_FILENO);
}

std::string CliHost::EntryText(int32_t nEntry) { return m_options.files.at(static_cast<size_t>(nEntry - 1)); }

void CliHost::ShowMessage(const std::string& text, MessageIcon) {
    ClearProgress();
    std::fprintf(stderr, "%s\n", text.c_str());
}

void CliHost::ShowErrorReport(const std::string& text) {
    ClearProgress();
    m_reportedErrors = true;
    std::string lines = text;
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    lines.erase(std::unique(lines.begin(), lines.end(), [](char a, char b) { return a == '\n' && b == '\n'; }),
                lines.end());
    std::fprintf(stderr, "Application Error: %s\n", lines.c_str());
}

std::string CliHost::SupportAddress() {
    const char* address = std::getenv("VELMORA_SUPPORT_ADDRESS");
    return address && *address ? address : kDefaultSupportAddress;
}

void CliHost::SetCaption(const std::string& caption) {
    m_caption = caption;
    DrawProgress();
}

void CliHost::SetMax(int32_t value) { m_max = value; }

void CliHost::SetValue(int32_t value) {
    m_value = value;
    DrawProgress();
}

void CliHost::ShowIdle() {
    m_value = 0;
    m_caption = kIdleCaption;
    ClearProgress();
}

void CliHost::DrawProgress() {
    if (!m_showProgress) return;
    const int percent = m_max > 0 ? static_cast<int>(100LL * std::clamp(m_value, 0, m_max) / m_max) : 0;
    std::fprintf(stderr, "\r\033[K%s %3d%%", m_caption.c_str(), percent);
    std::fflush(stderr);
    m_progressShown = true;
}

void CliHost::ClearProgress() {
    if (!m_progressShown) return;
    std::fprintf(stderr, "\r\033[K");
    m_progressShown = false;
}

}  // namespace velmora
