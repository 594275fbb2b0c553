/*
 * Builds the records a device slot reports: a no-error record, or a caught error's code with its
 * message prefixed and traced.
 */
#include "cardsdk/base/error_record.h"

#include "cardsdk/base/tracer.h"

namespace plessa {

CError no_error() { return CError(error_code::no_error, kNoErrorMessage); }

void record_error(CError& record, const CError& error, int device_index) {
  record = CError(error.code(), kRecordedErrorPrefix + error.message());
  CTracer::instance().trace(device_index, record.message());
}

}  // namespace plessa
