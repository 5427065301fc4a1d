#pragma once

#include <exception>
#include <string>

namespace TOLVA::COMMON {

// Base of the engine's exception family; holds the complete message text.
class QimException : public std::exception {
public:
    // Builds "QIM exception was thrown in file <file>:<line>\nFunction: <function>\nMessage: <message>".
    QimException(const std::string& message, const char* file, int line, const char* function);
    explicit QimException(const std::string& message);
    ~QimException() override = default;
    QimException(const QimException&) = default;
    QimException& operator=(const QimException&) = default;

    const char* what() const noexcept override;

protected:
    std::string message;
};

#define TOLVA_DECLARE_QIM_EXCEPTION(Name)                                        \
    class Name : public QimException {                                          \
    public:                                                                      \
        explicit Name(const std::string& message) : QimException(message) {}    \
    }

// The kinds only name the category; declaration order is part of the design.
TOLVA_DECLARE_QIM_EXCEPTION(QimInitializationException);
TOLVA_DECLARE_QIM_EXCEPTION(QimFinalizationException);
TOLVA_DECLARE_QIM_EXCEPTION(QimModelLoadingException);
TOLVA_DECLARE_QIM_EXCEPTION(QimInvalidInputFrameException);
TOLVA_DECLARE_QIM_EXCEPTION(QimInvalidConfigurationException);
TOLVA_DECLARE_QIM_EXCEPTION(QimInvalidPerFrameConfiguration);
TOLVA_DECLARE_QIM_EXCEPTION(QimFrameProcessingException);
TOLVA_DECLARE_QIM_EXCEPTION(QimInvalidParameterException);
TOLVA_DECLARE_QIM_EXCEPTION(QimOutOfRangeException);
TOLVA_DECLARE_QIM_EXCEPTION(QimInvalidRangeException);
TOLVA_DECLARE_QIM_EXCEPTION(QimFileReadFailureException);
TOLVA_DECLARE_QIM_EXCEPTION(QimRuntimeErrorException);

#undef TOLVA_DECLARE_QIM_EXCEPTION

}  // namespace TOLVA::COMMON
