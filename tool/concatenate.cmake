# SPDX-License-Identifier: Apache-2.0
# cmake -DGENERATED=a -DEXTRA=b -DOUTPUT=c -P concatenate.cmake: writes the
# generated completion script followed by our additions into one file.
file(READ "${GENERATED}" generated)
file(READ "${EXTRA}" extra)
file(WRITE "${OUTPUT}" "${generated}\n${extra}")
