# SPDX-License-Identifier: Apache-2.0
# Copyright: Quarn

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: swinv_component
short_description: Register or unregister one component in the swinv registry
version_added: 1.0.0
description:
  - Makes sure one component (an ID and an instance) is registered with the fields given, or is not
    registered, through the host's C(swinv) tool (C(show --json), C(register --json -), C(unregister)).
  - Fields not given keep the registered component's values; a component registered anew gets the tool's
    defaults for them. Nothing is registered when the component already has the fields given.
author:
  - Quarn (@quarn)
options:
  id:
    description: The component's ID.
    type: str
    required: true
  instance:
    description: The component's instance number, 1 or more.
    type: int
    default: 1
  state:
    description: Whether the component is registered (C(present)) or not (C(absent)).
    type: str
    choices: [present, absent]
    default: present
  version:
    description: The component's version.
    type: str
  type:
    description: The component's type.
    type: str
    choices: [product, feature, component]
  names:
    description: Display names, a language (such as C(en)) mapping to the name in it.
    type: dict
  parent:
    description:
      - The parent component, as C(ID[:INSTANCE[:VERSION]]) (a missing or 0 instance means any instance).
      - An empty string removes the parent.
    type: str
  requirements:
    description: The components this one requires, each as C(ID[:INSTANCE[:VERSION]]).
    type: list
    elements: str
  location:
    description: Where the component is installed.
    type: str
  vendor:
    description: The component's vendor.
    type: str
  data:
    description: Data pairs, a key mapping to its value; they replace the component's data.
    type: dict
extends_documentation_fragment:
  - quarn.swinv.swinv
attributes:
  check_mode:
    support: full
    description: Reports what would change and changes nothing.
  diff_mode:
    support: full
    description: The component before and after, as C(swinv show --json) gives it.
seealso:
  - module: quarn.swinv.swinv_info
'''

EXAMPLES = r'''
- name: Register the editor, a product of the suite, which requires the runtime
  quarn.swinv.swinv_component:
    id: com.example.editor
    version: "2.4"
    type: product
    names:
      en: Example Editor
      de: Beispiel-Editor
    parent: com.example.suite:1:10
    requirements:
      - com.example.runtime:0:8.1

- name: Unregister it
  quarn.swinv.swinv_component:
    id: com.example.editor
    state: absent
'''

RETURN = r'''
component:
  description:
    - The component as registered after the task (as C(swinv show --json) gives it, with its C(broken)
      mark); in check mode, as it would be registered. Null when it is not registered.
  returned: always
  type: dict
  sample:
    id: com.example.editor
    instance: 1
    version: "2.4"
    type: product
    displayNames: {en: Example Editor}
    parent: {id: com.example.suite, instance: 1, version: "10"}
    required: [{id: com.example.runtime, instance: 0, version: "8.1"}]
    broken: "parent=com.example.suite/1/10"
'''

import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quarn.swinv.plugins.module_utils.swinv import COMMON_ARGUMENT_SPEC, SwinvTool

# What swinv writes for a component that it has not been told (register --json reads the same shape).
NEW_COMPONENT = dict(version=None, uniqueName=None, type=None, location=None, uninstaller=None, vendor=None,
                     displayNames={}, parent=None, children=[], required=[], dependents=[],
                     compatibleVersions=[], data={})


def reference(module, option, text):
    """ID[:INSTANCE[:VERSION]] as swinv's JSON reference; the version is the rest, colons and all."""
    parts = text.split(':', 2)
    if not parts[0]:
        module.fail_json(msg='%s: no component ID in %s' % (option, text))
    instance = 0
    if len(parts) > 1 and parts[1] != '':
        try:
            instance = int(parts[1])
        except ValueError:
            module.fail_json(msg='%s: instance is not a number: %s' % (option, text))
        if instance < 0:
            module.fail_json(msg='%s: instance below 0: %s' % (option, text))
    version = parts[2] if len(parts) > 2 and parts[2] != '' else None
    return dict(id=parts[0], instance=instance, version=version)


def current(tool, component_id, instance):
    """The registered component, without its broken mark, or None."""
    # A root not made yet holds nothing; the tool refuses to read it (a typo, for a reader).
    if tool.root is not None and not os.path.lexists(tool.root):
        return None, None
    rc, out, err = tool.run(['show', '--json', '--id', component_id, '--instance', str(instance)])
    if rc == 1 and 'not found' in err:
        return None, None
    if rc != 0:
        tool.fail('show', rc, out, err)
    tool.relay(err)
    found = json.loads(out)
    return {k: v for k, v in found.items() if k != 'broken'}, found


def wanted(module, before):
    params = module.params
    after = dict(before) if before is not None else dict(NEW_COMPONENT, id=params['id'], instance=params['instance'])
    for option, field in (('version', 'version'), ('type', 'type'), ('location', 'location'), ('vendor', 'vendor')):
        if params[option] is not None:
            after[field] = params[option]
    if params['names'] is not None:
        after['displayNames'] = dict((str(k), str(v)) for k, v in params['names'].items())
    if params['parent'] is not None:
        after['parent'] = reference(module, 'parent', params['parent']) if params['parent'] else None
    if params['requirements'] is not None:
        after['required'] = [reference(module, 'requirements', r) for r in params['requirements']]
    if params['data'] is not None:
        after['data'] = dict(sorted((str(k), str(v)) for k, v in params['data'].items()))
    return after


def same(before, after):
    """Equal as the registry keeps them: display names and data are maps, lists keep their order."""
    return before is not None and json.dumps(before, sort_keys=True) == json.dumps(after, sort_keys=True)


def main():
    argument_spec = dict(COMMON_ARGUMENT_SPEC)
    argument_spec.update(
        id=dict(type='str', required=True),
        instance=dict(type='int', default=1),
        state=dict(type='str', default='present', choices=['present', 'absent']),
        version=dict(type='str'),
        type=dict(type='str', choices=['product', 'feature', 'component']),
        names=dict(type='dict'),
        parent=dict(type='str'),
        requirements=dict(type='list', elements='str'),
        location=dict(type='str'),
        vendor=dict(type='str'),
        data=dict(type='dict'),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    if module.params['instance'] < 1:
        module.fail_json(msg='instance: an instance is 1 or more: %d' % module.params['instance'])
    tool = SwinvTool(module)
    component_id, instance = module.params['id'], module.params['instance']

    before, shown = current(tool, component_id, instance)
    if module.params['state'] == 'absent':
        after = None
    else:
        after = wanted(module, before)
    changed = not same(before, after) if after is not None else before is not None

    result = dict(changed=changed, component=shown if not changed else after)
    if module._diff:
        result['diff'] = dict(before=before or {}, after=after or {},
                              before_header='%s/%d' % (component_id, instance),
                              after_header='%s/%d' % (component_id, instance))
    if not changed or module.check_mode:
        module.exit_json(**result)

    if after is None:
        rc, out, err = tool.run(['unregister', '--id', component_id, '--instance', str(instance)])
        if rc != 0:
            tool.fail('unregister', rc, out, err)
        tool.relay(err)
    else:
        rc, out, err = tool.run(['register', '--json', '-'], data=json.dumps(after))
        if rc != 0:
            tool.fail('register', rc, out, err)
        tool.relay(err)
        # As registered, with the registry's broken mark.
        result['component'] = current(tool, component_id, instance)[1]
    module.exit_json(**result)


if __name__ == '__main__':
    main()
