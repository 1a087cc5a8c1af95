// The error report of guarded procedures: each statement of a procedure runs
// under a numbered label (100, 102, ...); an unexpected run-time failure is
// reported with the procedure's context text and the label, and the procedure
// carries on with its next statement.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "conversion/ConversionHost.h"

namespace velmora {

// Default address the report asks users to write to.
inline constexpr const char* kDefaultSupportAddress = "support@velmora.example";

// The report's text: description, CR LF, context, "at line ", label, CR CR,
// and the request to e-mail a screenshot to supportAddress.
std::string ComposeErrorReport(const std::string& description, const std::string& context, int label,
                               const std::string& supportAddress);

// The context text the report gives a procedure of a module:
// ErrorContext("Form1", "Form_Load") is "in Quorvane2021/08/31.Form1.Form_Load ".
std::string ErrorContext(const std::string& module, const std::string& procedure);

// Description of a caught failure: a run-time error's own text, or that of
// any other exception.
std::string DescribeFailure(std::exception_ptr failure);

class ProcedureGuard {
public:
    // context is the procedure's context text (ErrorContext).
    ProcedureGuard(Reporter& host, std::string context) : m_host(host), m_context(std::move(context)) {}

    // Runs one labelled statement; a failure is reported and swallowed
    // (ConversionAborted passes through). Returns false when it failed.
    template <typename F>
    bool Run(int label, F&& statement) {
        try {
            std::forward<F>(statement)();
            return true;
        } catch (const ConversionAborted&) {
            throw;
        } catch (...) {
            Report(label, std::current_exception());
            return false;
        }
    }

    // The test of a one-line conditional: its value, or true when evaluating
    // it failed, since execution then resumes with the conditional's body.
    template <typename F>
    bool Test(int label, F&& condition) {
        try {
            return std::forward<F>(condition)();
        } catch (const ConversionAborted&) {
            throw;
        } catch (...) {
            Report(label, std::current_exception());
            return true;
        }
    }

    // The description of the last failure reported; empty when none was.
    const std::string& LastFailure() const { return m_lastFailure; }

private:
    void Report(int label, std::exception_ptr failure);

    Reporter& m_host;
    std::string m_context;
    std::string m_lastFailure;
};

// Shows a job's failure message under the label and returns the failed outcome.
EntryOutcome FailWith(ConversionHost& host, ProcedureGuard& guard, int label, const char* message);

}  // namespace velmora
