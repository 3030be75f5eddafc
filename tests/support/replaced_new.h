// SPDX-License-Identifier: Apache-2.0
// replaced_new.h - the tests' global operator new and delete
// (replaced_new.cpp): every form allocates with malloc, after asking the
// program whether this request is to fail as when memory runs out. Shared
// libraries the program loads call them through its definitions.
#ifndef REPLACED_NEW_H
#define REPLACED_NEW_H

// Defined by each program that links replaced_new.cpp: true to fail the
// request being made (std::bad_alloc, or null for the nothrow forms).
bool allocation_fails();

#endif
