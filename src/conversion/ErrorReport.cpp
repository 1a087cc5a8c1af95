/*
 * Builds the text of error reports and turns caught exceptions into descriptions;
 * ProcedureGuard::Report joins the two and hands the result to the host.
 */
#include "conversion/ErrorReport.h"

#include <new>
#include <stdexcept>

#include "imaging/VbError.h"

namespace velmora {

std::string ComposeErrorReport(const std::string& description, const std::string& context, int label,
                               const std::string& supportAddress) {
    return description + "\r\n" + context + "at line " + std::to_string(label) + "\r\r" +
           "Please email screenshot of this message to " + supportAddress;
}

std::string ErrorContext(const std::string& module, const std::string& procedure) {
    return "in Quorvane2021/08/31." + module + "." + procedure + " ";
}

std::string DescribeFailure(std::exception_ptr failure) {
    // Rethrowing is the only way to look inside an exception_ptr; the handlers are tried in order,
    // VbError first.
    try {
        std::rethrow_exception(failure);
    } catch (const VbError& e) {
        return e.Description();
    } catch (const std::bad_alloc&) {
        return VbErrDescription(static_cast<int>(VbErr::OutOfMemory));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

EntryOutcome FailWith(ConversionHost& host, ProcedureGuard& guard, int label, const char* message) {
    guard.Run(label, [&] { host.ShowMessage(message); });
    // The failed outcome carries the message even when showing it failed.
    return EntryOutcome::Failed(message);
}

void ProcedureGuard::Report(int label, std::exception_ptr failure) {
    // The report itself must not end the procedure: a host that fails to
    // show it loses only the report.
    m_lastFailure = DescribeFailure(failure);
    try {
        m_host.ShowErrorReport(ComposeErrorReport(m_lastFailure, m_context, label, m_host.SupportAddress()));
    } catch (...) {
    }
}

}  // namespace velmora
