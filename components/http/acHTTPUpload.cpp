// The upload's send step of the transfer job (a POST whose body was prepared in full).
#include "acHTTPTransferJob.h"

// No upload can be prepared yet: the send fails, which ends the job as an unreachable host.
void TacTransferJob::SendUpload() {
    H.Succeeded = false;
}
