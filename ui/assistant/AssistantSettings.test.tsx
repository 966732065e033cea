import { renderToStaticMarkup } from 'react-dom/server';
import { expect, test } from 'vitest';
import { AssistantSettings } from './AssistantSettings';

test('the assistant section carries the anchor the settings page opens at', () => {
  const host = document.createElement('div');
  host.innerHTML = renderToStaticMarkup(<AssistantSettings />);
  expect(host.querySelector('section#qv-settings-assistant')?.getAttribute('aria-label')).toBe('Assistant');
});
