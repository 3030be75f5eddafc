// Validates a CycloneDX 1.6 JSON document (file named on the command line,
// or standard input) with the CycloneDX project's strict JSON validator.
// Exit status: 0 valid, 1 invalid (errors on stderr), 2 cannot validate.
'use strict';
const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');

async function main() {
    const text = fs.readFileSync(process.argv[2] || 0, 'utf8');
    const validator = new Validation.JsonStrictValidator(Spec.Version.v1dot6);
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
