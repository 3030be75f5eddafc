// SPDX-License-Identifier: Apache-2.0
// Validates a CycloneDX 1.6 JSON document (file named on the command line,
// or standard input) with the CycloneDX project's strict JSON validator.
// Exit status: 0 valid, 1 invalid (errors on stderr), 2 cannot validate.
'use strict';
const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');

// The library names CycloneDX 1.6 by this string.
const CYCLONEDX_1_6 = '1.6';

async function main() {
    const text = fs.readFileSync(process.argv[2] || 0, 'utf8');
    const validator = new Validation.JsonStrictValidator(CYCLONEDX_1_6);
    const errors = await validator.validate(text);
    if (errors === null) {
        console.log('valid CycloneDX 1.6');
        return 0;
    }
    console.error(JSON.stringify(errors, null, 2));
    return 1;
}

main().then((code) => { process.exitCode = code; }, (error) => {
    console.error(`cannot validate: ${error}`);
    process.exitCode = 2;
});
