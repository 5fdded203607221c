// Lint rules for the page, its tests and the build configuration: `npx eslint .` (or `make lint`
// from the top folder, which also checks the C++ formatting). Rules the code can hold to: the hooks
// rules, the signals rules, and the core rules for unused and undefined names.
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import signals from '@preact/eslint-plugin-signals';

// ESLint 9 does not see a component used in JSX (<Foo />) as a use of `Foo`; this marks it so
// that no-unused-vars stays meaningful for imports of components.
const jsxUses = {
  rules: {
    vars: {
      meta: { type: 'problem', schema: [] },
      create(context) {
        const mark = (node) => {
          let name = node.name;
          while (name.type === 'JSXMemberExpression') name = name.object;
          if (name.type === 'JSXIdentifier' && /^[A-Z]/.test(name.name))
            context.sourceCode.markVariableAsUsed(name.name, node);
        };
        return { JSXOpeningElement: mark };
      },
    },
  },
};

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{js,jsx}'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
    plugins: { 'jsx-uses': jsxUses, 'react-hooks': reactHooks, signals },
    rules: {
      'jsx-uses/vars': 'error',
      'no-undef': 'error',
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', ignoreRestSiblings: true }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      'signals/no-signal-write-in-computed': 'error',
      'signals/no-value-after-await': 'error',
      'signals/no-signal-truthiness': 'warn',
      'signals/no-signal-in-component-body': 'error',
      'signals/no-conditional-value-read': 'error',
    },
  },
  // The tests and the build configuration also run under Node.
  {
    files: ['test/**/*.{js,jsx}', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
];
