import { renderToStaticMarkup } from 'react-dom/server';
import { expect, test } from 'vitest';
import { SettingsPage } from './SettingsPage';

function render(props: Parameters<typeof SettingsPage>[0]): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = renderToStaticMarkup(<SettingsPage {...props} />);
  return host;
}

test('motion options in order, the language options marked by language, the sections handed in after the page\'s own', () => {
  const page = render({ sections: <section aria-label="Handed in" /> });
  const motion = page.querySelector('[role="radiogroup"][aria-label="Motion"]')!;
  expect([...motion.querySelectorAll('[role="radio"]')].map((r) => r.textContent)).toEqual(['Auto', 'On', 'Off']);
  expect(page.querySelector('[lang="zh-Hans"]')?.textContent).toBe('简体中文');
  expect([...page.querySelectorAll('section')].map((s) => s.getAttribute('aria-label'))).toEqual(['Appearance', 'Maps', 'Handed in']);
});
