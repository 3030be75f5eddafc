// SPDX-License-Identifier: Apache-2.0
// allocation_failure.h - operator new as the bridge's tests see it: it can
// be told to fail (as when memory runs out) for the n-th request that
// libswinv.so.1 makes on this thread, directly or through the C++ library.
// Requests of the registry fake, the JVM and the tests themselves are never
// failed.
#ifndef ALLOCATION_FAILURE_H
#define ALLOCATION_FAILURE_H

namespace allocation_failure {

// The bridge's request after n more fails on this thread; -1 for none.
void fail_bridge_request(long n);
// Whether a request has failed since the last fail_bridge_request(n >= 0).
bool failed();

} // namespace allocation_failure

#endif
