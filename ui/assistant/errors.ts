// The failures of a model call as the chat shows them, and the cancellation that is not one.
export type AssistantErrorKind = 'auth' | 'rate' | 'offline' | 'overloaded' | 'api';

export class AssistantError extends Error {
  constructor(
    readonly kind: AssistantErrorKind,
    message: string,
    readonly host: string,
    readonly retry: boolean = false,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'AssistantError';
  }
}

/** Thrown when the user stopped the answer; never an `AssistantError`. */
export class AbortedError extends Error {
  constructor() {
    super('aborted');
    this.name = 'AbortedError';
  }
}

export const isAborted = (e: unknown): boolean => e instanceof AbortedError;
