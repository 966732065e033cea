import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { expect, test } from 'vitest';
import { IconButton } from './IconButton';

function render(element: ReactElement): HTMLButtonElement {
  const host = document.createElement('div');
  host.innerHTML = renderToStaticMarkup(element);
  const button = host.querySelector('button');
  if (!button) throw new Error('no button rendered');
  return button;
}

test('label, tooltip with the shortcut after two spaces, classes and states', () => {
  const button = render(
    <IconButton label="Find" shortcut="⌘F" className="qv-extra" pressed expanded={false} controls="qv-search">
      <svg />
    </IconButton>,
  );
  expect(button.type).toBe('button');
  expect(button.getAttribute('aria-label')).toBe('Find');
  expect(button.title).toBe('Find  ⌘F');
  expect(button.className).toBe('qv-iconbtn qv-iconbtn--sm qv-iconbtn--quiet qv-extra');
  expect(button.getAttribute('aria-pressed')).toBe('true');
  expect(button.getAttribute('aria-expanded')).toBe('false');
  expect(button.getAttribute('aria-controls')).toBe('qv-search');
  expect(button.querySelector('svg')).not.toBeNull();
});

test('a bare button without a shortcut or states', () => {
  const button = render(<IconButton label="Close" bare disabled />);
  expect(button.title).toBe('Close');
  expect(button.className).toBe('qv-iconbtn qv-iconbtn--sm qv-iconbtn--bare');
  expect(button.hasAttribute('aria-pressed')).toBe(false);
  expect(button.disabled).toBe(true);
});
